// The queue of edit proposals of a vault index (table `edit_proposals`): agents insert pending proposals, the
// app marks them applied or rejected. Nothing here deletes a row.
//
// A store borrows the connection of one block of the vault index (VaultIndex::read or write) and lives no
// longer than the block; it owns nothing. It is used only on the thread that runs the block; the writing
// functions exist only on the store a write block hands out.
// Failure: every function raises the database's error (db::DbError) unchanged when a statement fails (a
// duplicate id, another process's write lock held past the busy timeout, a damaged database) and logs nothing.
#pragma once

#include <string_view>
#include <vector>

#include "core/index/EditProposal.h"

namespace ombrel::db {
class Connection;
}

namespace ombrel {

class ProposalStore {
public:
    explicit ProposalStore(db::Connection& c) : c_(c) {}

    // Inserts the proposal with all eight values as given; an existing id raises.
    void insertProposal(const EditProposal& p);
    // The pending proposals, oldest first. Rows whose kind, source or state is not a known lower-case name, or
    // whose id, path or creation time is NULL, are left out without a report.
    std::vector<EditProposal> fetchPendingProposals() const;
    // The ids of those proposals in the same order, without reading their contents.
    std::vector<std::string> fetchPendingProposalIds() const;
    // Set the state whatever it was; an id without a row changes nothing and succeeds. The number of rows
    // changed, so a caller can tell a recorded decision from an id this vault does not hold.
    int markApplied(std::string_view id);
    int markRejected(std::string_view id);

private:
    db::Connection& c_;
};

}  // namespace ombrel
