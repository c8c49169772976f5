// where: module
// expect: Script call ended: it ran longer than 10000 ms, in int spin()
int spin() { while (true) {} return 0; }
int spun = spin();
