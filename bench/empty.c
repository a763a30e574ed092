/* A statically linked program that does nothing: the cost of starting and
 * ending a process, below which no program can go. */
int main(void) { return 0; }
