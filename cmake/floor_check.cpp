// The program each floor's library is linked into whole (see cmake/Floors.cmake):
// it only has to link.
int main() { return 0; }
