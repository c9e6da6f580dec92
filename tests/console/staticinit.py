#!/usr/bin/env python3
"""Lists what the start-up code of each object file initialises, and fails
when it touches read-only data.

gcc 4.0 places a namespace-scope const object that holds pointers to
members and is initialised by a call into a read-only section, then writes
it from the file's static initialisation function before main: a crash at
start-up, with no warning at any level. Such an object shows as a
relocation in that function naming a read-only section (or a symbol in
one); string literals (.rodata.str*) are only ever read and do not count.

  staticinit.py OBJDUMP OBJECT...   prints each file's start-up objects;
                                    exit 1 if any is read-only
"""

import re
import subprocess
import sys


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
    return section == '.rodata' or (section.startswith('.rodata.') and
                                    not section.startswith('.rodata.str'))


def startup_references(objdump, obj):
    """What the relocations of the file's static initialisation functions
    name."""
    out = subprocess.check_output([objdump, '-dr', obj], text=True)
    names, inside = set(), False
    for line in out.splitlines():
        m = re.match(r'^[0-9a-f]+ <(.*)>:$', line)
        if m:
            inside = 'static_initialization_and_destruction' in m.group(1)
            continue
        if inside:
            r = re.search(r'R_ARM_\w+\s+(\S+)', line)
            if r:
                names.add(r.group(1).split('+')[0])
    return names


def main():
    objdump, objects = sys.argv[1], sys.argv[2:]
    bad = 0
    for obj in objects:
        where = sections_of_symbols(objdump, obj)
        names = startup_references(objdump, obj)
        if not names:
            continue
        for name in sorted(names):
            section = name if name.startswith('.') else where.get(name, '?')
            if (section == '*UND*' or section.startswith(('.text', '.gnu.linkonce.t.')) or
                    section.startswith('.rodata.str')):
                continue  # calls, and string literals
            ro = readonly(section)
            bad += ro
            print('%s: start-up code touches %s in %s%s' %
                  (obj, name, section, ' (read-only: a crash on the console)' if ro else ''))
    return 1 if bad else 0


if __name__ == '__main__':
    sys.exit(main())
