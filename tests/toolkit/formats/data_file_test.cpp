#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <numeric>

#include "toolkit/formats/morva/morva_file.h"

namespace korvane {
namespace {

TEST(MorvaFile, UnwantedItemsAreSkippedButMustBeThere) {
    std::vector<int> large(5000);
    std::iota(large.begin(), large.end(), 0);
    double wanted = 2.5;
    for (const int encoding : {MORVA_ASCII, MORVA_BINARY}) {
        const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::tmpfile(), std::fclose);
        MorvaFile_Hooks hooks;
        MorvaFile_SetStdioHooks(&hooks, file.get());
        MorvaFile_Desc desc;
        desc.encoding = encoding;
        const MorvaFile_Item skipped = {"skipped", {5000}, MorvaFile_INT, large.data()};
        desc.items = {skipped, {"wanted", {}, MorvaFile_DOUBLE, &wanted}, skipped};
        ASSERT_EQ(MorvaFile_Write(&hooks, &desc, nullptr, nullptr), MORVA_OK);

        double value = 0, progress = 0;
        const auto read = [&](int abort) {
            std::rewind(file.get());
            int line;
            EXPECT_EQ(MorvaFile_ReadIndex(&desc, &hooks, &line, nullptr), MORVA_OK);
            desc.items.at(1).data = &value;
            return MorvaFile_ReadBody(&desc, &line, &progress, &abort);
        };
        EXPECT_EQ(read(1), MORVA_ABORTED);
        EXPECT_EQ(read(0), MORVA_OK);
        EXPECT_EQ(value, wanted);
        EXPECT_EQ(progress, 1);

        std::fseek(file.get(), 0, SEEK_END);
        ASSERT_EQ(ftruncate(fileno(file.get()), std::ftell(file.get()) - 5), 0);
        EXPECT_EQ(read(0), MORVA_UNEXPECTED_END);
    }
}

}  // namespace
}  // namespace korvane
