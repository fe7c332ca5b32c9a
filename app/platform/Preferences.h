// The user's preferences: typed values under fixed keys in an INI file at CONFIG_ROOT/<bundle id>/Ombrel.conf.
// Missing keys read as false, none or empty; nothing registers defaults. Main thread only. Every write is
// synced to disk at once, so a crash right after a change cannot lose it.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSettings>
#include <QString>

#include <optional>

namespace ombrel {

class Preferences final : public QObject {
    Q_OBJECT
public:
    explicit Preferences(const QString& filePath, QObject* parent = nullptr);

    // $XDG_CONFIG_HOME (when absolute) or $HOME/.config, then the bundle id and "Ombrel.conf".
    static QString defaultFilePath();
    QString filePath() const { return settings_.fileName(); }

    bool contains(const QString& key) const;
    bool boolValue(const QString& key) const;
    // None unless the value is a Boolean or the text "true" or "false" (how the INI file keeps a Boolean).
    std::optional<bool> optionalBool(const QString& key) const;
    std::optional<QByteArray> bytes(const QString& key) const;
    // None when missing or when any element is not a byte value.
    std::optional<QList<QByteArray>> bytesList(const QString& key) const;
    std::optional<QString> text(const QString& key) const;
    // None when missing, not a dictionary, or when any value is not a text.
    std::optional<QMap<QString, QString>> textMap(const QString& key) const;

    void setBool(const QString& key, bool value);
    void setBytes(const QString& key, const QByteArray& value);
    void setBytesList(const QString& key, const QList<QByteArray>& value);
    void setText(const QString& key, const QString& value);
    void setTextMap(const QString& key, const QMap<QString, QString>& value);
    void remove(const QString& key);

signals:
    void valueChanged(const QString& key);

private:
    void store(const QString& key, const QVariant& value);

    QSettings settings_;
};

}  // namespace ombrel
