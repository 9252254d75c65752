// The fast readings of SIZE and DATE fields against a plain reading of each
// field, byte by byte. This file is built twice: with the path the machine
// uses, and with the portable one forced (TAV_PORTABLE_KERNELS), so that the
// path of the machines without SSE2 is tested on every machine.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "table/fieldscan.h"

// The two builds' tests by two names.
#if defined(TAV_PORTABLE_KERNELS)
#define FIELD_SCAN PortableFieldScan
#else
#define FIELD_SCAN FieldScan
#endif

namespace {

// The number a SIZE field holds when it is blanks and then digits to its
// end (blanks only: 0); nothing for any other shape.
bool plainDigits(const std::string& field, std::uint64_t& value) {
    std::size_t i = 0;
    while (i < field.size() && field[i] == ' ') ++i;
    value = 0;
    for (; i < field.size(); ++i) {
        if (field[i] < '0' || field[i] > '9') return false;
        value = value * 10 + static_cast<std::uint64_t>(field[i] - '0');
    }
    return true;
}

// Fields that the kernels must tell apart: every place of a digit, a blank
// after a digit, bytes next to '0', '9' and ' ', bytes with the high bit.
std::string randomField(std::uint32_t& seed, std::size_t width) {
    static const std::string kBytes = std::string("0123456789 /:\x1F!\xB0\xB9\xA0\xFF") + '\0';
    std::string field(width, ' ');
    seed = seed * 1103515245 + 12345;
    const std::size_t blanks = (seed >> 16) % (width + 1);
    for (std::size_t i = blanks; i < width; ++i) {
        seed = seed * 1103515245 + 12345;
        field[i] = static_cast<char>('0' + (seed >> 16) % 10);
    }
    seed = seed * 1103515245 + 12345;
    if ((seed >> 16) % 4 == 0) {  // one byte of another shape
        const std::size_t at = (seed >> 8) % width;
        seed = seed * 1103515245 + 12345;
        field[at] = kBytes[(seed >> 16) % kBytes.size()];
    }
    return field;
}

template <std::size_t width>
void checkBlocksOfWidth(std::uint32_t& seed) {
    // Records of the width and three other bytes, behind sixteen bytes that
    // the block reads in front of the first field.
    constexpr std::size_t stride = width + 3;
    for (int round = 0; round < 300; ++round) {
        seed = seed * 1103515245 + 12345;
        const std::size_t n = 1 + (seed >> 16) % fieldscan::DigitSums::kBlockFields;
        std::string bytes(16, '9');
        std::vector<std::string> fields;
        bool allDigits = true;
        std::uint64_t expected = 0;
        for (std::size_t k = 0; k < n; ++k) {
            fields.push_back(randomField(seed, width));
            std::uint64_t value;
            allDigits = plainDigits(fields.back(), value) && allDigits;
            expected += value;
            bytes += fields.back() + (k % 2 ? "7 x" : "\xB9\x30 ");
        }
        fieldscan::DigitSums block;
        const auto fieldAt = [&](std::size_t k) { return bytes.data() + 16 + k * stride; };
        ASSERT_EQ(block.addBlock<width>(fieldAt, n), allDigits) << "width " << width << ": [" << bytes << "]";
        ASSERT_EQ(static_cast<std::uint64_t>(block.total()), allDigits ? expected : 0)
            << "width " << width << ": [" << bytes << "]";

        // Only the fields taken are added; every field must have the shape.
        seed = seed * 1103515245 + 12345;
        const std::uint32_t takenBits = seed;
        std::uint64_t takenSum = 0;
        for (std::size_t k = 0; k < n; ++k) {
            std::uint64_t value;
            if (plainDigits(fields[k], value) && (takenBits >> k) % 2) takenSum += value;
        }
        fieldscan::DigitSums some;
        static constexpr std::uint8_t kTaken[2][16] = {
            {}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};
        const auto takenAt = [&](std::size_t k) { return kTaken[(takenBits >> k) % 2]; };
        ASSERT_EQ(some.addBlock<width>(fieldAt, takenAt, n), allDigits) << "width " << width << ": [" << bytes << "]";
        ASSERT_EQ(static_cast<std::uint64_t>(some.total()), allDigits ? takenSum : 0)
            << "width " << width << " taken " << takenBits << ": [" << bytes << "]";

        // One at a time, every field of the shape counts.
        fieldscan::DigitSums single;
        std::uint64_t taken = 0;
        for (std::size_t k = 0; k < n; ++k) {
            std::uint64_t value;
            const bool digits = plainDigits(fields[k], value);
            ASSERT_EQ(single.add(fields[k].data(), width), digits) << '[' << fields[k] << ']';
            if (digits) taken += value;
        }
        ASSERT_EQ(static_cast<std::uint64_t>(single.total()), taken);
    }
}

TEST(FIELD_SCAN, SizeSumsAreThoseOfEachFieldReadAlone) {
    std::uint32_t seed = 2024;
    [&]<std::size_t... widths>(std::index_sequence<widths...>) { (checkBlocksOfWidth<widths + 1>(seed), ...); }
    (std::make_index_sequence<16>{});
}

TEST(FIELD_SCAN, LargeSizesSumExactly) {
    // Sixteen nines in every field of a block, and blocks beyond what a
    // 64-bit sum holds.
    const std::string nines(16, '9');
    std::string bytes(16, ' ');
    for (std::size_t k = 0; k < fieldscan::DigitSums::kBlockFields; ++k) bytes += nines;
    fieldscan::DigitSums sums;
    const auto fieldAt = [&](std::size_t k) { return bytes.data() + 16 + 16 * k; };
    constexpr int kBlocks = 100;
    for (int i = 0; i < kBlocks; ++i) ASSERT_TRUE(sums.addBlock<16>(fieldAt, fieldscan::DigitSums::kBlockFields));
    ASSERT_TRUE(sums.add(nines.data(), 16));
    const auto total = sums.total();
    // 2801 fields of 10^16 - 1.
    const std::uint64_t fields = kBlocks * fieldscan::DigitSums::kBlockFields + 1;
    const fieldscan::DigitSums::Total expected =
        fieldscan::DigitSums::Total(fields) * 10000000000000000ull - fieldscan::DigitSums::Total(fields);
    EXPECT_TRUE(total == expected);
    EXPECT_TRUE(total > fieldscan::DigitSums::Total(~std::uint64_t{0}));
}

TEST(FIELD_SCAN, DatesAreThoseOfEachFieldReadAlone) {
    std::vector<std::string> dates = {"20240229",
                                      "00000101",
                                      "00991231",
                                      "01000101",
                                      "99991231",
                                      "        ",
                                      "2024 229",
                                      "2024022x",
                                      "\xB0"
                                      "0240229",
                                      "19700101",
                                      "20241301"};
    std::uint32_t seed = 7;
    const std::string kBytes = std::string("0123456789 /\xB9") + '\0';
    for (int i = 0; i < 3000; ++i) {
        std::string date(8, '0');
        for (char& c : date) {
            seed = seed * 1103515245 + 12345;
            c = (seed >> 16) % 16 ? static_cast<char>('0' + (seed >> 8) % 10) : kBytes[(seed >> 8) % kBytes.size()];
        }
        dates.push_back(date);
    }
    const auto allDigits = [](const std::string& d) {
        for (const char c : d)
            if (c < '0' || c > '9') return false;
        return true;
    };
    const auto number = [](const std::string& d, std::size_t at, std::size_t n) { return std::stoi(d.substr(at, n)); };
    for (std::size_t i = 0; i < dates.size(); ++i) {
        const std::string& date = dates[i];
        const bool digits = allDigits(date);
        const bool ordered = digits && date.compare(0, 2, "00") != 0;
        const std::uint64_t order = fieldscan::dateOrder(date.data());
        ASSERT_EQ(order != 0, ordered) << date;
        CalDate day;
        ASSERT_EQ(fieldscan::eightDigitDate(date.data(), day), digits || date == "        ") << date;
        if (digits) {
            const CalDate plain(number(date, 6, 2), number(date, 4, 2), number(date, 0, 4));
            ASSERT_EQ(day.year(), plain.year()) << date;
            ASSERT_EQ(day.month(), plain.month()) << date;
            ASSERT_EQ(day.day(), plain.day()) << date;
        }
        // Ordered as the texts are, against every threshold of the list.
        for (const std::string& since :
             {std::string("01000101"), std::string("20240229"), dates[(i * 7) % dates.size()]}) {
            const std::uint64_t sinceOrder = fieldscan::dateOrder(since.data());
            if (sinceOrder == 0) continue;
            ASSERT_EQ(fieldscan::earlierDate(date.data(), sinceOrder), ordered && date < since) << date << " " << since;
            if (ordered) {
                ASSERT_EQ(order < sinceOrder, date < since) << date << " " << since;
            }
        }
    }
}

// The plain rule for a record of a directory table: new when DATE is eight
// digits of a calendar day on or after the threshold (a year below 100 is
// 1900 plus that year); eight blanks are no day.
bool plainNew(const std::string& date, std::uint32_t sinceDay) {
    for (const char c : date)
        if (c < '0' || c > '9') return false;
    const CalDate day(std::stoi(date.substr(6, 2)), std::stoi(date.substr(4, 2)), std::stoi(date.substr(0, 4)));
    return day.valid() && sinceDay <= day.dayNumber();
}

struct EntryCase {
    char type;
    std::string date;
    std::string size;  // right-aligned into the field's width
};

// Records of a type byte, DATE and SIZE (`width` characters), two other
// bytes between and after, behind sixteen bytes that a block reads in front
// of the first SIZE. Each block is taken as every record read alone gives it,
// or not at all when any record has a DATE or SIZE of another shape.
template <std::size_t width>
void checkEntryBlock(const std::vector<EntryCase>& records, const std::string& since, bool wide) {
    constexpr std::size_t typeAt = 1, dateAt = 3, sizeAt = 11, length = sizeAt + width + 2;
    std::string bytes(16, '7');
    bool shaped = true;
    std::uint32_t entries = 0;
    std::uint64_t sum = 0;
    const std::uint32_t sinceDay =
        CalDate(std::stoi(since.substr(6, 2)), std::stoi(since.substr(4, 2)), std::stoi(since.substr(0, 4)))
            .dayNumber();
    for (const EntryCase& record : records) {
        std::string size = record.size.substr(0, width);
        size.insert(0, width - size.size(), ' ');
        bytes += std::string("*") + record.type + "9" + record.date + size + "\xB9" + "5";
        std::uint64_t value = 0;
        const bool digits = record.date.find_first_not_of("0123456789") == std::string::npos;
        shaped = plainDigits(size, value) && (digits || record.date == "        ") && shaped;
        if (record.type != '1') continue;
        ++entries;
        sum += value;
    }
    std::string label = "since " + since + ", width " + std::to_string(width) + ":";
    for (const EntryCase& record : records)
        label += " [" + std::string(1, record.type) + record.date + "|" + record.size + "]";
    if (wide) label += " (wide kernel)";
    fieldscan::EntryBlocks blocks(typeAt, dateAt, sizeAt, fieldscan::dateOrder(since.data()), wide);
    fieldscan::EntryBlocks::Facts facts;
    ASSERT_EQ(blocks.take<width>(bytes.data() + 16, length, records.size(), facts), shaped) << label;
    if (wide && shaped) {
        // The same records marked as the narrow kernel marks them.
        fieldscan::EntryBlocks narrow(typeAt, dateAt, sizeAt, fieldscan::dateOrder(since.data()), false);
        fieldscan::EntryBlocks::Facts narrowFacts;
        ASSERT_TRUE(narrow.take<width>(bytes.data() + 16, length, records.size(), narrowFacts)) << label;
        ASSERT_EQ(facts.later, narrowFacts.later) << label;
    }
    if (!shaped) {
        ASSERT_EQ(static_cast<std::uint64_t>(blocks.sums().total()), 0u) << label;
        return;
    }
    ASSERT_EQ(facts.entries, entries) << label;
    ASSERT_EQ(static_cast<std::uint64_t>(blocks.sums().total()), sum) << label;
    for (std::size_t k = 0; k < records.size(); ++k) {
        const bool later = (facts.later >> (records.size() - 1 - k)) & 1;
        const bool counted = records[k].type == '1';
        // Every new entry is marked, and nothing but counted entries.
        if (counted && plainNew(records[k].date, sinceDay)) {
            ASSERT_TRUE(later) << "record " << k << ": " << label;
        }
        if (!counted) {
            ASSERT_FALSE(later) << "record " << k << ": " << label;
        }
    }
}

void checkEntryBlocks(bool wide) {
    // Each row once among ordinary records: shapes at the edges.
    const std::vector<EntryCase> edges = {
        {'1', "20250101", "0"},
        {'1', "20241231", "9999999999999999"},
        {'1', "        ", ""},
        {'1', "        ", "1"},
        {'1', "20250101", "-5"},
        {'1', "20250101", "+5"},
        {'1', "20250101", "1 "},
        {'1', "20250101", "1 2"},
        {'1', "20250101", "1.5"},
        {'1', "20250101", "12a"},
        {'1', "20250101", "/0"},
        {'1', "20250101", ":"},
        {'1', "20250101", "!1"},
        {'1', "20250101", std::string("\x1F") + "1"},
        {'1', "20250101", std::string(1, '\0')},
        {'1', "20250101", "\xB9"},
        {'1', "2025 101", "1"},
        {'1', " 2025010", "1"},
        {'1', "2025010 ", "1"},
        {'1', "2025013x", "1"},
        {'1', "2025/101", "1"},
        {'1', "00991231", "1"},
        {'1', "00000000", "1"},
        {'1', "01000101", "1"},
        {'1', "19991231", "1"},
        {'1', "20251301", "1"},
        {'1', "20250229", "1"},
        {'1', "20240229", "1"},
        {'1', "99991231", "1"},
        {'0', "2025 101", "1"},
        {'0', "20250101", "-1"},
        {' ', "20300101", "7"},
        {'\xB1', "20300101", "7"},
    };
    const EntryCase ordinary = {'1', "20200615", "1234"};
    std::uint32_t seed = 37;
    const auto random = [&seed](std::size_t n) {
        seed = seed * 1103515245 + 12345;
        return (seed >> 16) % n;
    };
    for (const std::string since : {"20250101", "19950315", "01000101", "20000101"}) {
        for (const EntryCase& edge : edges) {
            std::vector<EntryCase> block(1 + random(fieldscan::EntryBlocks::kBlockRecords), ordinary);
            block[random(block.size())] = edge;
            checkEntryBlock<16>(block, since, wide);
            checkEntryBlock<10>(block, since, wide);
            checkEntryBlock<1>(block, since, wide);
        }
        // Blocks of records drawn from the rows.
        for (int round = 0; round < 200; ++round) {
            std::vector<EntryCase> block(1 + random(fieldscan::EntryBlocks::kBlockRecords));
            for (EntryCase& record : block) record = random(4) ? ordinary : edges[random(edges.size())];
            for (EntryCase& record : block)
                if (random(2)) record.date = std::to_string(19900101 + random(400000));
            checkEntryBlock<16>(block, since, wide);
            checkEntryBlock<10>(block, since, wide);
        }
    }
}

// Both kernels: the narrow one, and the one that takes four records a step
// where the processor has it (the same records marked as the narrow one
// marks them), over blocks of 1 to 28 records, so every count left over
// after the last four.
TEST(FIELD_SCAN, EntryBlocksAreTakenAsEachRecordReadAlone) {
    checkEntryBlocks(false);
    if (fieldscan::EntryBlocks::wideAvailable())
        checkEntryBlocks(true);
    else
        std::printf("note: no wide kernel in this build or on this processor; the narrow one was checked\n");
}

// Whatever plainDay calls a day is one, of a year from 100 on.
TEST(FIELD_SCAN, PlainDaysAreCalendarDays) {
    for (const std::string date : {"20250101", "01000101", "00991231", "00500101", "99991228", "20251228", "20250229",
                                   "20251301", "20250001", "20250100", "2025012x", "        ", "2025 101"}) {
        const bool digits = date.find_first_not_of("0123456789") == std::string::npos;
        const CalDate day =
            digits ? CalDate(std::stoi(date.substr(6, 2)), std::stoi(date.substr(4, 2)), std::stoi(date.substr(0, 4)))
                   : CalDate();
        const bool expected = digits && day.valid() && date.compare(0, 2, "00") != 0 && date.compare(6, 2, "28") <= 0;
        ASSERT_EQ(fieldscan::plainDay(date.data()), expected) << date;
    }
}

}  // namespace
