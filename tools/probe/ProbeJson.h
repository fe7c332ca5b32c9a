// JSON forms of core records, shared by the probe's commands.
#pragma once

#include <nlohmann/json.hpp>

#include "core/index/VaultIndex.h"

namespace ombrel {

// The json library finds this through the record's namespace, so it must stay in ombrel. That is
// what lets commands assign a record, or a list of records, straight to the output.
inline void to_json(nlohmann::json& j, const IndexedFile& f) {
    j = {{"id", f.id},           {"path", f.path},         {"filename", f.filename},
         {"contentHash", f.contentHash}, {"modifiedAt", f.modifiedAt}, {"indexedAt", f.indexedAt}};
}

// Enums are written as their text forms, and absent old or new content becomes null, so each
// record carries the same keys.
inline void to_json(nlohmann::json& j, const EditProposal& p) {
    j = {{"id", p.id},
         {"kind", EditProposal::text(p.kind)},
         {"path", p.path},
         {"oldContent", p.oldContent ? nlohmann::json(*p.oldContent) : nlohmann::json()},
         {"newContent", p.newContent ? nlohmann::json(*p.newContent) : nlohmann::json()},
         {"createdAt", p.createdAt},
         {"source", EditProposal::text(p.source)},
         {"state", EditProposal::text(p.state)}};
}

}  // namespace ombrel
