/*
 * Writes small data files to a temporary stream in both encodings and reads them back through the
 * same hooks, checking what is returned, what is skipped and where the stream stands afterwards.
 * Reading takes two steps: the index fills the description, then the caller sets where wanted
 * items go and reads the body.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "toolkit/formats/morva/morva_file.h"

namespace korvane {
namespace {

/// A temporary file, with the hooks over it.
struct Scratch {
    // The hooks borrow the stream, which `file` owns and closes, so they must not be used beyond
    // this object.
    Scratch() { MorvaFile_SetStdioHooks(&hooks, file.get()); }

    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file{std::tmpfile(), std::fclose};
    MorvaFile_Hooks hooks;
};

/// The description of `items` in the encoding, written once to the file.
MorvaFile_Desc written(const Scratch& scratch, int encoding, std::vector<MorvaFile_Item> items) {
    MorvaFile_Desc desc;
    desc.encoding = encoding;
    desc.items = std::move(items);
    EXPECT_EQ(MorvaFile_Write(&scratch.hooks, &desc, nullptr, nullptr), MORVA_OK);
    return desc;
}

TEST(MorvaFile, UnwantedItemsAreSkippedButMustBeThere) {
    std::vector<int> large(5000);
    std::iota(large.begin(), large.end(), 0);
    double wanted = 2.5;
    for (const int encoding : {MORVA_ASCII, MORVA_BINARY}) {
        const Scratch scratch;
        const auto& [file, hooks] = scratch;
        const MorvaFile_Item skipped = {"skipped", {5000}, MorvaFile_INT, large.data()};
        MorvaFile_Desc desc = written(
            scratch, encoding, {skipped, {"wanted", {}, MorvaFile_DOUBLE, &wanted}, skipped});

        double value = 0, progress = 0;
        const auto read = [&](int abort) {
            std::rewind(file.get());
            int line;
            EXPECT_EQ(MorvaFile_ReadIndex(&desc, &hooks, &line, nullptr), MORVA_OK);
            // Set after the index is read and before the body; the large items around it get no
            // destination.
            desc.items.at(1).data = &value;
            return MorvaFile_ReadBody(&desc, &line, &progress, &abort);
        };
        EXPECT_EQ(read(1), MORVA_ABORTED);
        EXPECT_EQ(read(0), MORVA_OK);
        EXPECT_EQ(value, wanted);
        EXPECT_EQ(progress, 1);

        std::fseek(file.get(), 0, SEEK_END);
        // Cuts five bytes off the end, where the final item lies, so even skipped data has to be
        // followed to its end.
        ASSERT_EQ(ftruncate(fileno(file.get()), std::ftell(file.get()) - 5), 0);
        EXPECT_EQ(read(0), MORVA_UNEXPECTED_END);
    }
}

TEST(MorvaFile, EachFileInAStreamIsReadToItsEndAndNoFurther) {
    const std::string text = "ab";
    int number = 7;
    for (const int encoding : {MORVA_ASCII, MORVA_BINARY}) {
        const Scratch scratch;
        const auto& [file, hooks] = scratch;
        MorvaFile_Desc desc =
            written(scratch, encoding,
                    {{"n", {}, MorvaFile_INT, &number},
                     {"text", {2}, MorvaFile_CHAR, const_cast<char*>(text.data())},
                     {"none", {0}, MorvaFile_CHAR, nullptr}});
        const long size = std::ftell(file.get());
        ASSERT_EQ(MorvaFile_Write(&hooks, &desc, nullptr, nullptr), MORVA_OK);
        std::fputs("rest", file.get());
        std::rewind(file.get());

        // The stream holds two equal files and then loose text, so the reads must stop at `size`
        // and at `2 * size`; one byte more would eat into what follows.
        for (const long end : {size, 2 * size}) {
            int line, read = 0;
            ASSERT_EQ(MorvaFile_ReadIndex(&desc, &hooks, &line, nullptr), MORVA_OK);
            desc.items.at(0).data = &read;  // the text is skipped
            EXPECT_EQ(MorvaFile_ReadBody(&desc, &line, nullptr, nullptr), MORVA_OK);
            EXPECT_EQ(read, number);
            EXPECT_EQ(std::ftell(file.get()), end);
        }
        char rest[8] = {};
        // The array is zeroed, so the four bytes read end as a string.
        EXPECT_EQ(std::fread(rest, 1, sizeof rest, file.get()), 4);
        EXPECT_STREQ(rest, "rest");
    }
}

}  // namespace
}  // namespace korvane
