#!/usr/bin/env python3
"""Lists the objects of each object file that are initialised at run time,
and fails when one of them lies in read-only memory.

gcc 4.0 places a const object that holds pointers to members and is
initialised by a call into a read-only section, then writes it there at
run time: a crash on the console, with no warning at any level. It does so
for each kind of object with a dynamic initialiser:

  - at namespace scope, written by the file's static initialisation
    function before main (in .rodata);
  - a function-local static, written the first time the function runs,
    under its guard variable (_ZGVZ...; in .rodata);
  - a static member of a class template, written by the static
    initialisation function of each file that instantiates it, under its
    guard variable (_ZGVN...; in .gnu.linkonce.r.*, a read-only section
    the linker folds into .rodata).

So two signs, either of which fails: a relocation in a static
initialisation function naming a read-only section or a symbol in one, and
a guard variable whose object lies in one. String literals (.rodata.str*)
are only ever read and do not count.

  staticinit.py OBJDUMP OBJECT...        prints each file's objects
                                         initialised at run time; exit 1
                                         if any is read-only
  staticinit.py --fixtures OBJDUMP CXX DIR
                                         the check on its own fixtures:
                                         each DIR/readonly_*.cpp, compiled
                                         by CXX, must fail naming the
                                         object its "expect:" line names,
                                         each DIR/writable_*.cpp must pass
"""

import glob
import os
import re
import subprocess
import sys
import tempfile


def sections_of_symbols(objdump, obj):
    """symbol -> section, from the symbol table."""
    out = subprocess.check_output([objdump, '-t', obj], text=True)
    found = {}
    for line in out.splitlines():
        m = re.match(r'^[0-9a-f]+\s+.{7}\s+(\S+)\s+[0-9a-f]+\s+(\S+)$', line)
        if m:
            found[m.group(2)] = m.group(1)
    return found


def readonly(section):
    if section.startswith('.rodata.str'):
        return False
    return (section == '.rodata' or section.startswith('.rodata.') or
            section.startswith('.gnu.linkonce.r.'))


def startup_references(objdump, obj):
    """What the relocations of the file's static initialisation functions
    name."""
    out = subprocess.check_output([objdump, '-dr', obj], text=True)
    names, inside = set(), False
    for line in out.splitlines():
        m = re.match(r'^[0-9a-f]+ <(.*)>:$', line)
        if m:
            inside = ('static_initialization_and_destruction' in m.group(1) or
                      m.group(1).startswith('_GLOBAL__I'))
            continue
        if inside:
            r = re.search(r'R_ARM_\w+\s+(\S+)', line)
            if r:
                names.add(r.group(1).split('+')[0])
    return names


def guarded_objects(where):
    """object -> its guard variable, for every guard variable defined here
    (the Itanium C++ ABI names the guard of _ZX as _ZGVX)."""
    return dict(('_Z' + g[len('_ZGV'):], g) for g, section in where.items()
                if g.startswith('_ZGV') and section != '*UND*')


def check(objdump, obj):
    """The lines for one object file, and how many name read-only data."""
    where = sections_of_symbols(objdump, obj)
    lines, bad = [], 0
    for name in sorted(startup_references(objdump, obj)):
        section = name if name.startswith('.') else where.get(name, '?')
        if (section == '*UND*' or section.startswith(('.text', '.gnu.linkonce.t.')) or
                section.startswith('.rodata.str')):
            continue  # calls, and string literals
        ro = readonly(section)
        bad += ro
        if name == section:  # a section's own symbol: the objects in it
            inside = sorted(n for n, sec in where.items() if sec == section and n != section)
            name = '%s (%s)' % (section, ', '.join(inside) or 'no named object')
        lines.append('%s: start-up code touches %s in %s%s' %
                     (obj, name, section, ' (read-only: a crash on the console)' if ro else ''))
    for name, guard in sorted(guarded_objects(where).items()):
        section = where.get(name, '?')
        ro = readonly(section)
        bad += ro
        lines.append('%s: %s is initialised at run time (guard %s) in %s%s' %
                     (obj, name, guard, section,
                      ' (read-only: a crash on the console)' if ro else ''))
    return lines, bad


def fixtures(objdump, cxx, folder):
    """The check on its own fixtures; 0 when it finds what it must."""
    wrong = 0
    cases = sorted(glob.glob(os.path.join(folder, '*.cpp')))
    with tempfile.TemporaryDirectory() as tmp:
        for source in cases:
            base = os.path.basename(source)
            obj = os.path.join(tmp, base + '.o')
            subprocess.check_call([cxx, '-O2', '-c', source, '-o', obj])
            lines, bad = check(objdump, obj)
            with open(source) as f:
                expect = re.findall(r'expect: (\S+)', f.read())
            if base.startswith('readonly_'):
                named = [e for e in expect
                         if any(re.search(r'\b%s\b' % re.escape(e), l) and 'read-only' in l
                                for l in lines)]
                ok = bad > 0 and expect and named == expect
            else:
                ok = bad == 0
            print('%s: %s' % (base, 'as it must be' if ok else 'WRONG'))
            for line in lines:
                print('  ' + line.replace(obj, base))
            wrong += not ok
    if not cases:
        print('no fixtures in %s' % folder)
        return 1
    return 1 if wrong else 0


def main():
    if sys.argv[1] == '--fixtures':
        return fixtures(*sys.argv[2:5])
    objdump, objects = sys.argv[1], sys.argv[2:]
    bad = 0
    for obj in objects:
        lines, n = check(objdump, obj)
        for line in lines:
            print(line)
        bad += n
    return 1 if bad else 0


if __name__ == '__main__':
    sys.exit(main())
