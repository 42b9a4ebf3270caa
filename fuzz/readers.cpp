// Every scan and mesh reader on the same bytes. Whatever loads must pass the record's own check.

#include <cstdlib>

#include "fuzz/input.h"
#include "toolkit/formats/obj.h"
#include "toolkit/formats/scan_files.h"
#include "toolkit/formats/stl.h"

using namespace korvane;

void try_input(std::string_view bytes) {
    // The parity of the length picks what the readers are told: 7 bytes give a size of 7, 8 bytes
    // give 0.
    const int64_t size = bytes.size() % 2 ? std::ssize(bytes) : 0;
    int line;
    for (const auto reader : {Korvane_Obj_Load, Korvane_Stl_Load}) {
        OwnedMesh mesh;
        // The temporary stream stays open until the reader has returned, and is closed at the end
        // of this condition.
        if (reader(&mesh, {open_bytes(bytes).get(), size}, &line, nullptr) != API_OK) continue;
        if (!FaceList_Check(&mesh, 0, nullptr) ||
            !FaceList_CheckIndices(&mesh, mesh.Length, nullptr)) {
            std::abort();
        }
    }
    for (const auto reader : {Korvane_Pto_Load, Korvane_Ptx_LoadAndCompress}) {
        OwnedScan scan;
        if (reader(&scan, {open_bytes(bytes).get(), size}, &line, nullptr) != API_OK) continue;
        // An empty scan passes unchecked, whereas a loaded mesh is checked even when empty.
        if (scan.Length > 0 && !Scan_Check(&scan, nullptr)) std::abort();
    }
}
