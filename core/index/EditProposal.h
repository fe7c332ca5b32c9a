// A change to one note that an agent proposes and the user accepts or rejects.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ombrel {

struct EditProposal {
    enum class Kind { edit, create, del };
    enum class Source { inapp, mcp };
    enum class State { pending, applied, rejected };

    std::string id;  // UUID text, chosen by the proposer
    Kind kind = Kind::edit;
    std::string path;  // absolute path of the note
    std::optional<std::string> oldContent;
    std::optional<std::string> newContent;
    double createdAt = 0;  // seconds since 2001-01-01 UTC
    Source source = Source::inapp;
    State state = State::pending;

    friend bool operator==(const EditProposal&, const EditProposal&) = default;

    // Stored texts are the lower-case case names; unknown texts give none.
    static std::string_view text(Kind k);
    static std::string_view text(Source s);
    static std::string_view text(State s);
    static std::optional<Kind> kindFrom(std::string_view t);
    static std::optional<Source> sourceFrom(std::string_view t);
    static std::optional<State> stateFrom(std::string_view t);

    // A new random (version 4) UUID in upper-case hexadecimal.
    static std::string newId();
};

}  // namespace ombrel
