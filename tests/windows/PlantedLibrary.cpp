// A DLL that stands for one planted beside the program under the name of a DLL the program looks up.
#include <windows.h>

extern "C" __declspec(dllexport) int PlantedMark() {
    return 42;
}
