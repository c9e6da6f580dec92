// The same object as a function-local static: gcc 4.0 puts it into .rodata
// and writes it, under its guard variable, the first time the function runs.
// expect: _ZZ3useR6recordiE10wizarditem
struct record { int a; int b; };
struct item { int record::*field; int value; };
item makeitem(int v);

int use(record &r, int v) {
    static const item wizarditem = makeitem(v);
    r.*wizarditem.field = wizarditem.value;
    return wizarditem.value;
}
