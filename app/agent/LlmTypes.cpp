/*
 * Converts roles to and from their API texts; the match is exact, so "User" gives none.
 */
#include "app/agent/LlmTypes.h"

namespace ombrel {

QString roleText(Role role) { return role == Role::User ? QStringLiteral("user") : QStringLiteral("assistant"); }

std::optional<Role> roleFromString(const QString& text) {
    if (text == QLatin1String("user")) return Role::User;
    if (text == QLatin1String("assistant")) return Role::Assistant;
    return std::nullopt;
}

}  // namespace ombrel
