#pragma once

#include "lang.h"

#include <QMap>
#include <QStringList>
#include <QVector>

#include <array>

// Keys a caller wants from a language file. Empty: every value goes into the language table.
// Holding LangKeyCount: every value is collected and the table is left alone. Other keys: only the
// values of those keys are collected.
class LangKeyRequest : public QMap<LangKey, bool> {
public:
	LangKeyRequest() = default;
	explicit LangKeyRequest(LangKey key);
	LangKeyRequest(LangKey first, LangKey second, LangKey third);
};

// What one load found wrong, and which keys it saw.
class LangLoadBase {
public:
	virtual ~LangLoadBase() = default;

	// Errors joined by line feeds. An empty text means the load succeeded.
	QString errorText() const;
	// Warnings joined by line feeds; the first call adds "No value found for key '...'" for every
	// key that got no value, in key order.
	QString warningText() const;

	void addError(const QString &text);
	void addWarning(const QString &text);
	void markKeyFound(LangKey key);

private:
	QStringList _errors;
	mutable QStringList _warnings;
	mutable QString _joinedErrors;
	mutable QString _joinedWarnings;
	mutable bool _missingChecked = false;
	std::array<bool, LangKeyCount> _found = {};
};

// Reads a language file (".strings") and its cover file, all in the constructor; nothing is thrown
// out of it, every failure ends up in errorText() or warningText().
//
// The format: UTF-8 (with or without a byte-order mark) or UTF-16 in either byte order. Entries
// "key name" = "value"; with blanks, "//" line comments and "/* */" block comments between the
// tokens. A tagged key is named without its "__tagged" ending. In a value {name} is a tag and
// {name:zero|one|other} a counted tag whose forms go to the keys that follow the tagged key, "#"
// standing for the number. Escapes: \n, \", \\, \{ and, in a form, \#.
class LangFileLoader : public LangLoadBase {
public:
	explicit LangFileLoader(const QString &filePath, const LangKeyRequest &request = LangKeyRequest(),
		const QString &coverPath = QString());

	// The values collected for the caller (requests other than the empty one).
	QMap<LangKey, QString> foundTexts() const;

	// The key whose name in language files is exactly name; LangKeyCount for any other name.
	static LangKey langKeyOf(const QByteArray &name);
	// The tag named exactly name; LangTagCount for any other name.
	static LangTag langTagOf(const QByteArray &name);
	// Whether a value of key may hold tag.
	static bool keyAllowsTag(LangKey key, LangTag tag);
	// The key holding form index (0..2) of the counted tag of key; LangKeyCount when there is none.
	static LangKey pluralFormKey(LangKey key, LangTag tag, int32 index);

	// Puts a loaded text into the language table and marks the key found. The text the key had
	// before is saved once per run (see langBuiltIn). False, with nothing changed, for a key above
	// the table.
	bool storeLoadedText(LangKey key, const QString &text);

private:
	struct FileKind;
	struct PendingForm {
		LangKey key = LangKeyCount;
		QByteArray tagName;
		QByteArray text;
	};

	bool readFile(const QString &path, const FileKind &kind);
	bool readEntry(const char *&from, const char *end);
	bool readValue(const char *&from, const char *end, const QByteArray &name, LangKey key,
		QByteArray &value, QVector<PendingForm> &forms);
	// Reads the forms of a counted tag after its ':'; false when the value is not to be used.
	bool readCountedTag(const char *&from, const char *end, const QByteArray &name, LangKey key,
		const QByteArray &tagName, LangTag tag, QVector<PendingForm> &forms);
	void takeValue(const QByteArray &name, LangKey key, const QByteArray &value,
		const QVector<PendingForm> &forms);

	QString _filePath;
	QString _coverPath;
	LangKeyRequest _request;
	bool _collectAllKeys = false;
	QMap<LangKey, QString> _foundTexts;
};
