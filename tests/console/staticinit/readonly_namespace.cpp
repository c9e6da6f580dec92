// A namespace-scope const object holding a pointer to a member, initialised
// by a call: gcc 4.0 puts it into .rodata and writes it before main.
// expect: wizarditem
struct record { int a; int b; };
struct item { int record::*field; int value; };
item makeitem(int v);

const item wizarditem = makeitem(2);

int use(record &r) {
    r.*wizarditem.field = wizarditem.value;
    return wizarditem.value;
}
