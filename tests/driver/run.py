#!/usr/bin/env python3
"""Runs one scenario of scenarios.py on its target:

  run.py list PREFIX            the scenarios PREFIX_NAME, one NAME a line
  run.py run PREFIX NAME [options]

Exit status 0 when it passed, 1 when it failed (saying where and why on
stderr), 77 when it cannot run here (ctest reports it skipped).
"""

import argparse
import os
import signal
import sys
import time
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import driver  # noqa: E402
import scenarios  # noqa: E402


def found(prefix):
    """The scenarios of PREFIX by name: the functions PREFIX_NAME, and for
    the console every scenario it takes (@on), by its NAME alone (the test
    console.NAME of the console build)."""
    table = {}
    for n, f in vars(scenarios).items():
        if not callable(f) or '_' not in n:
            continue
        head, name = n.split('_', 1)
        if head == prefix or (prefix == 'console' and 'console' in getattr(f, 'targets', ())):
            table[name] = f
    return table


def names(prefix):
    return sorted(found(prefix))


def scenario_frame(e):
    """The scenario's line where exception E was raised."""
    lines = [t for t in traceback.extract_tb(e.__traceback__)
             if os.path.basename(t.filename) == 'scenarios.py']
    return '%s:%d in %s' % ('scenarios.py', lines[-1].lineno, lines[-1].name) if lines else None


def main():
    p = argparse.ArgumentParser()
    p.add_argument('what', choices=['list', 'run'])
    p.add_argument('prefix', help='e2e, pads or console: the tests e2e.NAME, pads.NAME, console.NAME')
    p.add_argument('name', nargs='?')
    p.add_argument('--target', choices=['desktop', 'padded', 'console'])
    p.add_argument('--installed', help='a folder made by cmake --install (program + zarizezoz_files)')
    p.add_argument('--expected', help='the files the scenarios must leave')
    p.add_argument('--golden', help='the files a save of the built-in bindings gives')
    p.add_argument('--padbed', help='the padbed program (tests/pads)')
    p.add_argument('--devices', help='the pad descriptions (tests/pads/devices)')
    p.add_argument('--console', help='the program built for the console (no host pad)')
    p.add_argument('--countline', help="draws the base screen's joystick count")
    p.add_argument('--program', help='the console program unstripped, for its symbols')
    p.add_argument('--nm', help="the console toolchain's nm")
    p.add_argument('--qemu', default='qemu-arm-static')
    p.add_argument('--logdir', default='.', help='where a console run keeps its last page')
    p.add_argument('--pages', default=os.path.join(os.path.dirname(os.path.dirname(HERE)), 'docs', 'pages'),
                   help='the pictures of the pages (docs/pages)')
    o = p.parse_args()
    for k in ('installed', 'expected', 'golden', 'padbed', 'devices', 'console', 'countline', 'pages',
              'program', 'nm', 'logdir'):
        if getattr(o, k):
            setattr(o, k, os.path.abspath(getattr(o, k)))
    if o.what == 'list':
        print('\n'.join(names(o.prefix)))
        return 0
    if o.name not in names(o.prefix):
        print('unknown scenario: %s_%s' % (o.prefix, o.name), file=sys.stderr)
        return 2
    f = found(o.prefix)[o.name]
    targets = getattr(f, 'targets', ('desktop',))
    target = o.target or ('console' if o.prefix == 'console' else targets[0])
    if target not in targets:
        print('%s runs on %s, not on %s' % (o.name, ', '.join(targets), target), file=sys.stderr)
        return 2
    testname = '%s.%s' % (o.prefix, o.name)

    # A signal (CTest's timeout, Ctrl+C) ends the scenario where it stands,
    # and the report says which step it stopped.
    def stopped(number, _):
        raise driver.Failure('stopped by %s' % signal.Signals(number).name)
    for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(number, stopped)
    s = driver.target_class(target)(o, testname)
    started = time.monotonic()
    try:
        f(s)
    except driver.Skip as e:
        print('skipped (%s): %s' % (o.name, e))
        return 77
    except driver.Failure as e:
        text = str(e)
        if text.startswith('stopped by '):
            text = s.report(text, scenario_frame(e))
        print('FAIL (%s): %s' % (testname, text), file=sys.stderr)
        return 1
    except Exception as e:  # a fault of the scenario or the driver itself
        traceback.print_exc()
        print('FAIL (%s): %s' % (testname, s.report('%s: %s' % (type(e).__name__, e),
                                                       scenario_frame(e))),
              file=sys.stderr)
        return 1
    finally:
        s.close()
    print('ok: %s (%.1f s)' % (o.name, time.monotonic() - started))
    return 0


if __name__ == '__main__':
    sys.exit(main())
