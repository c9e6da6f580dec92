// The same object as a const static member of a class template: gcc 4.0
// puts it into .gnu.linkonce.r.* and writes it before main.
// expect: _ZN5tableILi3EE10wizarditemE
struct record { int a; int b; };
struct item { int record::*field; int value; };
item makeitem(int v);

template <int N> struct table {
    static const item wizarditem;
};
template <int N> const item table<N>::wizarditem = makeitem(N);

int use(record &r) {
    r.*table<3>::wizarditem.field = table<3>::wizarditem.value;
    return table<3>::wizarditem.value;
}
