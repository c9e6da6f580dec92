// The same three shapes, not const: in writable memory, as they must be.
// Beside them constant tables the compiler fills in (in .rodata, never
// written) and string literals.
struct record { int a; int b; };
struct item { int record::*field; int value; };
item makeitem(int v);

item wizarditem = makeitem(2);
template <int N> struct table {
    static item wizarditem;
};
template <int N> item table<N>::wizarditem = makeitem(N);
const item constant[] = {{&record::a, 1}, {&record::b, 2}};
const char *const names[] = {"a", "b"};

int use(record &r, int v) {
    static item local = makeitem(v);
    r.*local.field = local.value + wizarditem.value + table<3>::wizarditem.value + constant[v].value;
    return names[v][0];
}
