// The user's preferences: typed values under fixed keys in an INI file at CONFIG_ROOT/<bundle id>/Ombrel.conf.
// Missing keys read as false, none or empty; nothing registers defaults. Main thread only.
//
// Reads come from memory. Every change is handed at once to a writer thread of the file's own, which puts it on disk
// (the file written anew and synced, as QSettings does) moments later, in the order made: a sync takes 10-30 ms on
// a busy disk, which the main thread would otherwise spend on every change, twice for each note opened. A new
// Preferences on the file, and one that goes away, first waits until every change made so far is on disk.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

namespace ombrel {

class Preferences final : public QObject {
    Q_OBJECT
public:
    explicit Preferences(const QString& filePath, QObject* parent = nullptr);
    ~Preferences() override;

    // $XDG_CONFIG_HOME (when absolute) or $HOME/.config, then the bundle id and "Ombrel.conf".
    static QString defaultFilePath();
    QString filePath() const { return filePath_; }

    // Returns once every change made so far is on disk.
    void waitForWrites() const;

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
    class Writer;

    void store(const QString& key, const QVariant& value);

    QString filePath_;
    QMap<QString, QVariant> values_;  // as read at the start, with every change made since
    std::shared_ptr<Writer> writer_;
};

}  // namespace ombrel
