/*
 * Supplies the session layer with what it needs from the rest of the program: translated texts,
 * department names, topics and pictures. Texts take the most work, since names given as strings
 * must be turned into the language table's keys and tags first. The other calls pass straight on
 * to the department manager, the topic parser or the picture functions of the registry, and the
 * host itself stores nothing.
 */
#include "app/root/hosts/apphostparts.h"

#include "app/shell/appsession.h"
#include "app/shell/appshell.h"
#include "app/window/mainwidget.h"
#include "app/root/messagealerts.h"
#include "app/window/window.h"
#include "boxes/contactsbox.h"
#include "chatscreen/historywidget.h"
#include "chatscreen/topbarwidget.h"
#include "cloudfile/sessiontokens.h"
#include "historyUI/attentionwidget.h"
#include "lang/lang.h"
#include "lang/langloader.h"
#include "model/appart.h"
#include "model/appregistry.h"
#include "model/conversations.h"
#include "model/history.h"
#include "model/peerpictures.h"
#include "model/shellhost.h"
#include "model/structs.h"
#include "peximanager/departmentmanager.h"
#include "peximanager/grouptopmanager.h"
#include "peximanager/topicserver.h"
#include "records/xmpphost.h"
#include "records/xmppmessageobject.h"
#include "records/xmppmessagestore.h"
#include "records/xmpppeers.h"
#include "records/xmppserver.h"
#include "storage/localstorage.h"
#include "xmpp/xmppmanager.h"

#include <memory>

namespace {

class AppSessionLayerHost final : public Xmpp::Host {
public:
	// The language table: a key by its name with its tags filled.
	QString text(const QString &keyName, const Xmpp::TextTags &tags) override {
		// A key with tags is named as in the code ("..__tagged"); the table knows it by its file name.
		auto name = keyName.toUtf8();
		// The suffix has 8 characters, hence chop(8): "lng_example__tagged" is looked up as
		// "lng_example". A name without the suffix is used as it is.
		if (name.endsWith("__tagged")) {
			name.chop(8);
		}
		const auto key = LangFileLoader::langKeyOf(name);
		// LangKeyCount stands for an unknown name. It must be caught before lang() is called, as
		// it is no key of the table; the caller gets a null string.
		if (key == LangKeyCount) {
			return QString();
		}
		QString result = lang(key);
		for (const auto &tag : tags) {
			// Each tag is filled into the result of the one before. A tag name the table does not
			// know is skipped, so a wrong name leaves the text without that value but does not
			// stop the others.
			const auto number = LangFileLoader::langTagOf(tag.first.toUtf8());
			if (number != LangTagCount) {
				result = replaceLangTag(result, number, tag.second);
			}
		}
		return result;
	}
	QString departmentName(quint64 departmentId) override {
		return DepartmentManager::instance()->departmentName(departmentId);
	}
	QString topicOf(const QString &text) override {
		return Topic::subjectFromText(text);
	}
	// The registry's pictures.
	Xmpp::PeerImagePtr cloudImage(const QString &owner, const QString &key) override {
		// The pictures come back as shared interface pointers, so the session layer handles them
		// without knowing the registry's image classes.
		return App::peerCloudPicture(owner, key);
	}
	Xmpp::PeerImagePtr defaultUserAvatar(int index) override {
		return App::peerDefaultUserAvatar(index);
	}
	Xmpp::PeerImagePtr defaultGroupAvatar() override {
		return App::peerDefaultGroupAvatar();
	}
	Xmpp::PeerImagePtr defaultChannelAvatar() override {
		return App::peerDefaultChannelAvatar();
	}
	Xmpp::PeerImagePtr defaultBotAvatar() override {
		return App::peerDefaultBotAvatar();
	}
};

} // namespace

std::unique_ptr<Xmpp::Host> makeAppSessionLayerHost() {
	return std::make_unique<AppSessionLayerHost>();
}
