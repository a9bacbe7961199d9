#include "app/root/hosts/apphostparts.h"

#include "app/window/window.h"
#include "gui/emoji/recent_emoji.h"
#include "records/xmpphost.h"
#include "records/xmppmessageobject.h"
#include "storage/localstorage.h"

#include <memory>

namespace {

class AppLocalHost final : public Local::Host {
public:
	// Once the recent emoji were built from the stored codes those are gone: the list in use is written.
	RecentEmojiPreload recentEmojiCodes() override {
		return ::recentEmojiCodes();
	}
};

} // namespace

std::unique_ptr<Local::Host> makeAppLocalHost() {
	return std::make_unique<AppLocalHost>();
}
