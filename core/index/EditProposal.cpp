/*
 * Maps the kinds, sources and states of a proposal to their stored texts and back, and makes
 * proposal ids. Each text function and its From counterpart must spell a case alike, or a value
 * written would not read back; note that Kind::del is spelled "delete".
 */
#include "core/index/EditProposal.h"

#include <openssl/rand.h>

#include <array>
#include <random>
#include <stdexcept>

namespace ombrel {

std::string_view EditProposal::text(Kind k) {
    switch (k) {
        case Kind::edit: return "edit";
        case Kind::create: return "create";
        case Kind::del: return "delete";
    }
    // Every enumerator returns above, so only a value outside the enum gets here; a new case
    // without its own line would be stored as "edit".
    return "edit";
}

std::string_view EditProposal::text(Source s) { return s == Source::mcp ? "mcp" : "inapp"; }

std::string_view EditProposal::text(State s) {
    switch (s) {
        case State::pending: return "pending";
        case State::applied: return "applied";
        case State::rejected: return "rejected";
    }
    return "pending";
}

std::optional<EditProposal::Kind> EditProposal::kindFrom(std::string_view t) {
    if (t == "edit") return Kind::edit;
    if (t == "create") return Kind::create;
    if (t == "delete") return Kind::del;
    return std::nullopt;
}

std::optional<EditProposal::Source> EditProposal::sourceFrom(std::string_view t) {
    if (t == "inapp") return Source::inapp;
    if (t == "mcp") return Source::mcp;
    return std::nullopt;
}

std::optional<EditProposal::State> EditProposal::stateFrom(std::string_view t) {
    if (t == "pending") return State::pending;
    if (t == "applied") return State::applied;
    if (t == "rejected") return State::rejected;
    return std::nullopt;
}

std::string EditProposal::newId() {
    std::array<unsigned char, 16> b{};
    if (RAND_bytes(b.data(), static_cast<int>(b.size())) != 1) {
        std::random_device rd;
        for (auto& x : b) x = static_cast<unsigned char>(rd());
    }
    // Byte 6 gets the version as its high nibble and byte 8 the variant as its top two bits: 0xff
    // becomes 0x4f and 0xbf. The other 122 bits stay as drawn.
    b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < b.size(); ++i) {
        // Hyphens before these bytes give groups of 8, 4, 4, 4 and 12 digits.
        if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
        out.push_back(kHex[b[i] >> 4]);
        out.push_back(kHex[b[i] & 0xf]);
    }
    return out;
}

}  // namespace ombrel
