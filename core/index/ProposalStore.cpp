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

namespace {

// Both reads of the pending proposals walk the index on (state, created_at, id), so they list the same rows in
// the same order, and the contents are never sorted.
constexpr const char* kPendingOrder = "\nFROM edit_proposals\nWHERE state = 'pending'\nORDER BY created_at ASC";

// Whether a row of the columns (id, kind, path, created_at, source, state) is one a reader can use: rows a
// foreign writer left without their required values are skipped like unknown kinds.
bool usable(const db::Row& r) {
    return EditProposal::kindFrom(r.text(1)) && EditProposal::sourceFrom(r.text(4)) &&
           EditProposal::stateFrom(r.text(5)) && !r.isNull(0) && !r.isNull(2) && !r.isNull(3);
}

}  // namespace

std::vector<EditProposal> ProposalStore::fetchPendingProposals() const {
    std::vector<EditProposal> out;
    c_.forEach(std::string("SELECT id, kind, path, created_at, source, state, old_content, new_content") + kPendingOrder,
               {}, [&](const db::Row& r) {
                   if (!usable(r)) return;
                   EditProposal p;
                   p.kind = *EditProposal::kindFrom(r.text(1));
                   p.source = *EditProposal::sourceFrom(r.text(4));
                   p.state = *EditProposal::stateFrom(r.text(5));
                   p.createdAt = r.real(3);
                   p.id = r.text(0);
                   p.path = r.text(2);
                   p.oldContent = r.optionalText(6);
                   p.newContent = r.optionalText(7);
                   out.push_back(std::move(p));
               });
    return out;
}

std::vector<std::string> ProposalStore::fetchPendingProposalIds() const {
    std::vector<std::string> out;
    c_.forEach(std::string("SELECT id, kind, path, created_at, source, state") + kPendingOrder, {},
               [&](const db::Row& r) {
                   if (usable(r)) out.push_back(r.text(0));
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
