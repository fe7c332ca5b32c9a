#include "core/index/ProposalStore.h"

#include "core/db/Connection.h"

namespace ombrel {

void ProposalStore::insertProposal(const EditProposal& p) {
    c_.execute(
        "INSERT INTO edit_proposals\n(id, kind, path, old_content, new_content, created_at, source, "
        "state)\nVALUES (?, ?, ?, ?, ?, ?, ?, ?)",
        {p.id, EditProposal::text(p.kind), p.path, p.oldContent, p.newContent, p.createdAt,
         EditProposal::text(p.source), EditProposal::text(p.state)});
}

std::vector<EditProposal> ProposalStore::fetchPendingProposals() const {
    std::vector<EditProposal> out;
    c_.forEach(
        "SELECT id, kind, path, old_content, new_content, created_at, source, state\nFROM edit_proposals\nWHERE "
        "state = 'pending'\nORDER BY created_at ASC",
        {}, [&](const db::Row& r) {
            auto kind = EditProposal::kindFrom(r.text(1));
            if (!kind) return;
            auto source = EditProposal::sourceFrom(r.text(6));
            if (!source) return;
            auto state = EditProposal::stateFrom(r.text(7));
            if (!state) return;
            // Rows a foreign writer left without their required values are skipped like unknown kinds.
            if (r.isNull(0) || r.isNull(2) || r.isNull(5)) return;
            EditProposal p;
            p.kind = *kind;
            p.source = *source;
            p.state = *state;
            p.createdAt = r.real(5);
            p.id = r.text(0);
            p.path = r.text(2);
            p.oldContent = r.optionalText(3);
            p.newContent = r.optionalText(4);
            out.push_back(std::move(p));
        });
    return out;
}

int ProposalStore::markApplied(std::string_view id) {
    c_.execute("UPDATE edit_proposals SET state = 'applied' WHERE id = ?", {id});
    return c_.changes();
}

int ProposalStore::markRejected(std::string_view id) {
    c_.execute("UPDATE edit_proposals SET state = 'rejected' WHERE id = ?", {id});
    return c_.changes();
}

}  // namespace ombrel
