// where: module
// expect: Exception 'Stack overflow' in 'int f(int)'
int f(int n) { return f(n + 1); }
int x = f(0);
