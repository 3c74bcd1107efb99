#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("Transonia 4.1 build 1296\n");
        return 0;
    }
    std::printf("Usage: transonia-cli [--version]\n");
    return argc > 1 ? 2 : 0;
}
