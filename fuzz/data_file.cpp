// Reads a data file, giving each small item storage of exactly its size and skipping the others.

#include "fuzz/input.h"
#include "toolkit/formats/morva/morva_file.h"

using namespace korvane;

void try_input(std::string_view bytes) {
    const File file = open_bytes(bytes);
    MorvaFile_Hooks hooks;
    MorvaFile_SetStdioHooks(&hooks, file.get());
    MorvaFile_Desc desc;
    int line;
    if (MorvaFile_ReadIndex(&desc, &hooks, &line, nullptr) != MORVA_OK) return;

    std::vector<std::vector<char>> storage;
    for (MorvaFile_Item& item : desc.items) {
        const int64_t size = MorvaFile_ElementCount(item) * MorvaFile_TypeSize(item.type);
        if (size < 1000) item.data = storage.emplace_back(size).data();
    }
    MorvaFile_ReadBody(&desc, &line, nullptr, nullptr);
}
