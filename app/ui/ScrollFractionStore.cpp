/*
 * Holds the scroll fractions in one function-local map, built on first use; entries are replaced
 * but never removed until the process ends.
 */
#include "app/ui/ScrollFractionStore.h"

#include <QHash>

namespace ombrel {
namespace {

QHash<QString, double>& fractions() {
    static QHash<QString, double> store;
    return store;
}

}  // namespace

double ScrollFractionStore::scrollFraction(const QString& id) { return fractions().value(id, 0.0); }

void ScrollFractionStore::setScrollFraction(const QString& id, double value) { fractions().insert(id, value); }

}  // namespace ombrel
