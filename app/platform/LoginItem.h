// Starts the app when the user logs in. On the Linux desktop that is an XDG autostart entry,
// CONFIG_ROOT/autostart/ombrel.desktop, named like the installed desktop file so a desktop that lists autostart
// entries shows the app under its own name; it starts the app with --background (the tray, no window).
#pragma once

#include <QString>

#include <memory>
#include <optional>

namespace ombrel {

class LoginItem {
public:
    virtual ~LoginItem() = default;

    // Whether the app starts at login now.
    virtual bool isEnabled() const = 0;
    // None on success, else the system's description of the failure.
    virtual std::optional<QString> registerItem() = 0;
    virtual std::optional<QString> unregisterItem() = 0;

    // The XDG autostart entry for the running executable.
    static std::unique_ptr<LoginItem> create();
};

class XdgAutostartLoginItem final : public LoginItem {
public:
    static constexpr const char* kFileName = "ombrel.desktop";

    explicit XdgAutostartLoginItem(QString executablePath);

    // CONFIG_ROOT/autostart/ombrel.desktop, read at each call.
    static QString entryPath();
    // The Exec value for `program --background`, quoted and escaped as the desktop entry format asks.
    static QString execValue(const QString& program);
    static QByteArray entryText(const QString& program);

    // The file exists and parses, "Hidden" is not true and "X-GNOME-Autostart-enabled" is not false.
    bool isEnabled() const override;
    std::optional<QString> registerItem() override;
    std::optional<QString> unregisterItem() override;

private:
    QString executablePath_;
};

}  // namespace ombrel
