#pragma once

// A real message database in a temporary working folder, and the session identity the model reads.

#include "core/session_identity.h"
#include "core/settings.h"
#include "storage/localdb.h"
#include "testsupport.h"
#include "xmppserver.h"

#include <memory>

class ModelFixture {
public:
	ModelFixture() : _dir(std::make_unique<TestSupport::TempDir>()) {
		cSetWorkingDir(_dir->path() + '/');
		_open = Local::DB::initDB(QStringLiteral("u1@example.org"), QByteArray(32, 'k'));
		Xmpp::setSelf(QStringLiteral("u1"));
		Xmpp::setCustomerServerName(QStringLiteral("customerservice"));
		Xmpp::setResource(QStringLiteral("desktop-1"));
		Xmpp::setXmppServer(Xmpp::XmppServer { QStringLiteral("example.org") });
	}
	~ModelFixture() { Local::DB::closeDB(); }
	bool isOpen() const { return _open; }

private:
	std::unique_ptr<TestSupport::TempDir> _dir;
	bool _open = false;
};
