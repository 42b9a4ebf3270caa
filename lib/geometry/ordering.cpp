/*
 * Turns each float into an unsigned integer of the same order, then distributes the records by one
 * digit at a time, lowest digit first. Every pass must keep the order that the previous one left,
 * or the lower digits and the order of equal keys would be lost.
 */
#include "lib/geometry/ordering.h"

#include <array>
#include <bit>
#include <cmath>
#include <numeric>

namespace tovel {
namespace {

constexpr int KEY_BITS = 32;
constexpr int DIGIT_BITS = 11;
constexpr uint32_t N_DIGITS = 1U << DIGIT_BITS;

struct Record {
    uint32_t rank;
    uint32_t index;
};

/// An integer that compares as `key` does.
uint32_t rank_of(float key) {
    constexpr uint32_t SIGN_BIT = 1U << (KEY_BITS - 1);
    if (std::isnan(key)) return UINT32_MAX;
    const auto bits = std::bit_cast<uint32_t>(key == 0 ? 0.0F : key);  // -0 equals +0
    // Negative floats have larger bits the lower they are, so inverting reverses them: -1 goes
    // from 0xBF800000 to 0x407FFFFF, below 1 at 0xBF800000.
    return (bits & SIGN_BIT) != 0 ? ~bits : bits | SIGN_BIT;
}

void sort_by_digit(const std::vector<Record>& from, std::vector<Record>& to, int shift) {
    const auto digit = [shift](const Record& record) { return (record.rank >> shift) % N_DIGITS; };
    std::array<uint32_t, N_DIGITS> next{};
    for (const Record& record : from) ++next[digit(record)];
    // Counts become first slots: 2, 0, 3 turns into 0, 2, 2.
    std::exclusive_scan(next.begin(), next.end(), next.begin(), uint32_t{0});
    for (const Record& record : from) to[next[digit(record)]++] = record;
}

}  // namespace

std::vector<uint32_t> ascending_order(std::span<const float> keys) {
    std::vector<Record> records(keys.size()), scratch(keys.size());
    for (uint32_t i = 0; i < keys.size(); ++i) records[i] = {rank_of(keys[i]), i};
    // The shifts are 0, 11 and 22; the last digit has just 10 bits.
    for (int shift = 0; shift < KEY_BITS; shift += DIGIT_BITS) {
        sort_by_digit(records, scratch, shift);
        records.swap(scratch);
    }
    std::vector<uint32_t> order(keys.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = records[i].index;
    return order;
}

}  // namespace tovel
