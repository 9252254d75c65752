#include "report/formats.h"

#include <cstdio>

#include "base/caldate.h"

std::string isoDate(std::uint32_t dayNumber) {
    const CalDate date(dayNumber);
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.year(), date.month(), date.day());
    return text;
}

std::string_view columnKindName(ColumnKind kind) {
    switch (kind) {
    case ColumnKind::files:
        return "files";
    case ColumnKind::dls:
        return "dls";
    case ColumnKind::newFiles:
        return "new";
    case ColumnKind::kbytes:
        return "kbytes";
    }
    return "files";
}

std::string TableTexts::operator()(std::string_view stored, int codePage) {
    while (!stored.empty() && stored.back() == ' ') stored.remove_suffix(1);
    std::string out;
    converter_.append(out, stored, codePage);
    return out;
}

std::string TableTexts::message(std::string_view text, int codePage) {
    std::string out;
    converter_.appendComposed(out, text, codePage);
    return out;
}

std::string TableTexts::message(std::string_view text, const MessagePlace& place) {
    if (!place.nameCodePage) return message(text, place.codePage);
    std::string out;
    converter_.append(out, text, *place.nameCodePage);
    return out;
}

std::string TableTexts::message(std::string_view text) {
    std::string out;
    appendValidUtf8(out, text);
    return out;
}
