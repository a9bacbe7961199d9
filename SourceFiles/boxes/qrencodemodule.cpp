// The module side of qrencodemodule.h: the only code of the program that links libqrencode.
#include "boxes/qrencodemodule.h"

#include <qrencode.h>

namespace {

bool encode(const QByteArray &text, int version, int *width, QByteArray *dots) {
	QRcode *code = QRcode_encodeString(text.constData(), version, QR_ECLEVEL_L, QR_MODE_8, 1);
	if (!code) {
		return false;
	}
	*width = code->width;
	dots->resize(code->width * code->width);
	for (int i = 0; i != dots->size(); ++i) {
		(*dots)[i] = char(code->data[i] & 1);
	}
	QRcode_free(code);
	return true;
}

} // namespace

// The module's one entry. A program of another version gets nothing: its interface may differ.
extern "C" __attribute__((visibility("default"))) QrEncode::Encode pexichat_qr_encode(int version) {
	return (version == QrEncode::kModuleVersion) ? encode : nullptr;
}
