#pragma once
// The one exception type of the engine layer. Its text is what the user sees
// in the standard error box; its kind tells callers what can be done about it.

#include <QString>
#include <stdexcept>

namespace qf {

enum class ErrorKind {
    Generic,
    Corrupt,       // damaged header, record, memo or index pages, truncated file
    ReadError,
    WriteError,
    AccessDenied,  // no permission, or locked by another program
    Version,       // written by a newer version of the program
    MissingField,  // the file lacks a field the program declares
    NotFound,
    RequiredField,
    ReadOnly,
    InvalidState,
    Sql,
};

class EngineError : public std::runtime_error {
public:
    EngineError(ErrorKind kind, const QString& text, int code = 0)
        : std::runtime_error(text.toStdString()), kind_(kind), code_(code) {}
    ErrorKind kind() const { return kind_; }
    int code() const { return code_; }  // the SQLite result code where there is one
    QString text() const { return QString::fromStdString(what()); }
    // The kinds of damage that opening a ledger repairs automatically.
    bool repairable() const
    {
        return kind_ == ErrorKind::Corrupt || kind_ == ErrorKind::ReadError
            || kind_ == ErrorKind::WriteError;
    }

private:
    ErrorKind kind_;
    int code_;
};

}  // namespace qf
