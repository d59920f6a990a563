#include <cstdio>

int main()
{
    std::fputs("ZORV: the main window is not built yet; nothing to start.\n", stderr);
    return 0;
}
