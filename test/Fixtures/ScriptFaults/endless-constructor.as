// where: module
// expect: Exception 'Stack overflow' in 'A::A()'
class A { A() { A b; } }
A g;
