#pragma once

// Byte-array face of the SM primitives, used by the Pexi encryption module and the local databases.
// Results go to output arguments; the bool says whether they were produced. Buffers that held
// key material are wiped before they are released. Nothing here logs or locks.

#include <QByteArray>
#include <QString>

// Overwrites the bytes with zeros (when this array is their only holder) and empties the array.
void wipeBytes(QByteArray &bytes);

// SM3 of the UTF-8 text; out replaced only on success.
bool calculateMF(QString text, QByteArray &out);
// From a 32-byte chain key and the data: 16-byte message key, 16-byte IV key, 32-byte MAC key.
// The outputs are cleared first and stay empty on failure.
bool calculateMsgEncryptKey(QByteArray chainKey, QByteArray data,
	QByteArray &messageKey, QByteArray &ivKey, QByteArray &macKey);
// HMAC-SM3 under a 32-byte key; out replaced only on success.
bool calculateHMAC(QByteArray data, QByteArray key, QByteArray &out);
// 128-byte signature block (r, s, throw-away public key); out cleared first.
bool calculateSignature(QByteArray data, QByteArray &out);
bool verifySignature(QByteArray data, QByteArray signature);
// SM4-CBC with PKCS#7 under a 16-byte key and IV; out replaced only when a non-empty result came.
bool encryptData_v_sm4(QByteArray data, QByteArray &out, QByteArray key, QByteArray iv);
bool decryptData_v_sm4(QByteArray data, QByteArray &out, QByteArray key, QByteArray iv);
// The same with a 32-byte key split into SM4 key (bytes 0..15) and IV (16..31).
bool encryptHead_ECDH(QByteArray data, QByteArray &out, QByteArray key);
bool decryptHead_ECDH(QByteArray data, QByteArray &out, QByteArray key);
