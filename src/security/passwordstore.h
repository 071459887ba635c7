#pragma once
// The start-up password, kept in the user's settings (organisation
// "Tolvane", application "Quillfen", value "Pval") as an Argon2id hash
// string: never the password, nor anything it can be got back from.
// A value that is not a hash comes from an older settings file, where the
// password was kept scrambled; it is still honoured, and replaced by a hash
// the first time its password is given.

#include <QString>
#include <stdexcept>

namespace qf::password {

// The old reversible scrambling, kept to read older settings files.
QString ScramblePW(const QString& pw);
QString UnscramblePW(const QString& scrambled);

bool isHash(const QString& stored);
QString hash(const QString& pw);  // Argon2id, at least the interactive limits
// Whether an answer is the password a stored value stands for; an empty
// stored value stands for none, and nothing verifies against it.
bool verify(const QString& stored, const QString& answer);

// Load: the stored value, empty when there is none; throws
// std::runtime_error "Invalid data type for 'Pval'" for a value of another type.
QString load();
// Store: hashes the password and writes the hash; throws
// "Failed to set data for 'Pval'" when the settings cannot be written.
void store(const QString& pw);
// Remove: deletes the value; nothing happens when there is none.
void remove();
// Where the settings live (for messages and tests).
QString settingsFile();

inline constexpr int kMaxLength = 255;

// Points the data module's start-up check at this store.
void installHook();

}  // namespace qf::password
