// The module side of secretmodule.h: the only code of the program that links libsecret.
// GLib headers first: they use names that Qt defines as keywords.
#include <gio/gio.h>
#include <libsecret/secret.h>

#include "xmpp/secretmodule.h"

namespace Xmpp {
namespace SecretKeyStore {
namespace {

// The three calls share this schema. libsecret matches its name as well as the two attributes, so
// renaming any of them hides the keys already stored. The entry with the null name ends the
// attribute list.
const SecretSchema *schema() {
	static const SecretSchema value = {
		"org.pexichat.DataKey",
		SECRET_SCHEMA_NONE,
		{
			{ "purpose", SECRET_SCHEMA_ATTRIBUTE_STRING },
			{ "installation", SECRET_SCHEMA_ATTRIBUTE_STRING },
			{ nullptr, SecretSchemaAttributeType(0) },
		},
		0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
	};
	return &value;
}

// Takes the error.
QString reason(GError *error) {
	if (!error) {
		return QStringLiteral("no answer");
	}
	const auto result = QString::fromUtf8(error->message);
	g_error_free(error);
	return result;
}

ServiceCalls::Lookup lookup(const QByteArray &purpose, const QByteArray &installation, QByteArray *text,
		QString *error) {
	GError *failure = nullptr;
	// Blocks until the service answers. The attribute names and values are a variadic list, which
	// the final null ends.
	gchar *found = secret_password_lookup_sync(schema(), nullptr, &failure,
		"purpose", purpose.constData(), "installation", installation.constData(), nullptr);
	if (failure) {
		*error = reason(failure);
		return ServiceCalls::Lookup::Failed;
	}
	// Null without an error means the search worked and matched nothing. The error is tested first
	// so that a failure cannot pass as None, on which dataKey() may store a new key.
	if (!found) {
		return ServiceCalls::Lookup::None;
	}
	*text = QByteArray(found);
	secret_password_free(found); // wipes it
	return ServiceCalls::Lookup::Found;
}

// The default collection and its prompt are handled by direct D-Bus calls to these names; lookup,
// store and clear go through libsecret.
constexpr auto kSecretsName = "org.freedesktop.secrets";
constexpr auto kSecretsPath = "/org/freedesktop/secrets";
constexpr auto kServiceInterface = "org.freedesktop.Secret.Service";
constexpr auto kPromptInterface = "org.freedesktop.Secret.Prompt";

// The call takes over the floating parameters, and the caller must unref the reply. Null means
// failure is set, also when the reply is not of replyType. A timeout of -1 is GLib's default.
GVariant *callService(GDBusConnection *bus, const char *path, const char *interface, const char *method,
		GVariant *parameters, const char *replyType, GError **failure) {
	return g_dbus_connection_call_sync(bus, kSecretsName, path, interface, method, parameters,
		G_VARIANT_TYPE(replyType), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, failure);
}

// dismissed starts true, so a signal whose contents do not fit counts as a refusal.
struct PromptWait {
	bool completed = false;
	bool dismissed = true;
};

void promptCompleted(GDBusConnection *, const gchar *, const gchar *, const gchar *, const gchar *,
		GVariant *parameters, gpointer data) {
	const auto wait = static_cast<PromptWait *>(data);
	if (g_variant_is_of_type(parameters, G_VARIANT_TYPE("(bv)"))) {
		// g_variant_get writes a gboolean, which is an int, so the bool member cannot be passed to
		// it directly.
		gboolean dismissed = TRUE;
		GVariant *result = nullptr;
		g_variant_get(parameters, "(bv)", &dismissed, &result);
		wait->dismissed = dismissed;
		if (result) {
			g_variant_unref(result);
		}
	}
	wait->completed = true;
}

// Shows the service's prompt at path and waits for the user; true when accepted.
bool performPrompt(GDBusConnection *bus, const char *path, GError **failure) {
	// A signal goes to the context that was thread-default when it was subscribed. With a private
	// one pushed first, this thread runs the callback itself, so neither the application's main
	// loop nor a lock around wait is needed.
	const auto context = g_main_context_new();
	g_main_context_push_thread_default(context);
	PromptWait wait;
	// Subscribed before Prompt is called, or a quick Completed could be missed and the loop below
	// would go on waiting.
	const auto subscription = g_dbus_connection_signal_subscribe(bus, nullptr, kPromptInterface, "Completed", path,
		nullptr, G_DBUS_SIGNAL_FLAGS_NONE, promptCompleted, &wait, nullptr);
	if (const auto reply = callService(bus, path, kPromptInterface, "Prompt", g_variant_new("(s)", ""), "()", failure)) {
		g_variant_unref(reply);
		while (!wait.completed) {
			g_main_context_iteration(context, TRUE);
		}
	}
	// The callback writes to wait, so the subscription ends before wait leaves the stack.
	g_dbus_connection_signal_unsubscribe(bus, subscription);
	g_main_context_pop_thread_default(context);
	g_main_context_unref(context);
	return wait.completed && !wait.dismissed;
}

// Makes the default collection when there is none, as storing into it would. Storing does it
// itself, but never returns when the user dismisses the keyring's prompt for it.
bool ensureDefaultCollection(QString *error) {
	GError *failure = nullptr;
	const auto bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &failure);
	if (!bus) {
		*error = reason(failure);
		return false;
	}
	auto made = false;
	if (const auto alias = callService(bus, kSecretsPath, kServiceInterface, "ReadAlias",
			g_variant_new("(s)", "default"), "(o)", &failure)) {
		const gchar *path = nullptr;
		g_variant_get(alias, "(&o)", &path);
		// The service answers / for an alias that has no collection. path points into alias, so it
		// is compared before the unref.
		made = (g_strcmp0(path, "/") != 0);
		g_variant_unref(alias);
	}
	// Only when ReadAlias answered: after a failed call it is unknown whether a collection exists.
	if (!made && !failure) {
		GVariantBuilder properties;
		g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
		g_variant_builder_add(&properties, "{sv}", "org.freedesktop.Secret.Collection.Label",
			g_variant_new_string("Default keyring"));
		if (const auto created = callService(bus, kSecretsPath, kServiceInterface, "CreateCollection",
				g_variant_new("(a{sv}s)", &properties, "default"), "(oo)", &failure)) {
			const gchar *collection = nullptr;
			const gchar *prompt = nullptr;
			g_variant_get(created, "(&o&o)", &collection, &prompt);
			// Either the collection is there at once, or its path is / and a prompt must be
			// accepted first. With collection / and prompt /p/1 the prompt is run; with a real
			// collection path it is not.
			made = (g_strcmp0(collection, "/") != 0)
				|| (g_strcmp0(prompt, "/") != 0 && performPrompt(bus, prompt, &failure));
			g_variant_unref(created);
		}
	}
	g_object_unref(bus);
	if (!made) {
		*error = failure ? reason(failure) : QStringLiteral("the keyring's prompt was dismissed");
	} else if (failure) {
		g_error_free(failure);
	}
	return made;
}

bool store(const QByteArray &purpose, const QByteArray &installation, const QByteArray &label, const QByteArray &text,
		QString *error) {
	if (!ensureDefaultCollection(error)) {
		return false;
	}
	// The text goes over as a C string, so it must not contain a zero byte; dataKey() passes
	// base64.
	GError *failure = nullptr;
	const gboolean stored = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.constData(),
		text.constData(), nullptr, &failure,
		"purpose", purpose.constData(), "installation", installation.constData(), nullptr);
	if (!stored || failure) {
		*error = reason(failure);
		return false;
	}
	return true;
}

bool clear(const QByteArray &purpose, const QByteArray &installation, QString *error) {
	GError *failure = nullptr;
	const gboolean removed = secret_password_clear_sync(schema(), nullptr, &failure,
		"purpose", purpose.constData(), "installation", installation.constData(), nullptr);
	if (failure) {
		*error = reason(failure);
		return false;
	}
	// False here leaves error untouched, which is how forgetDataKey() tells nothing to delete from
	// a failure.
	return removed;
}

} // namespace
} // namespace SecretKeyStore
} // namespace Xmpp

// The module's one entry. A program of another version gets nothing: its interface may differ.
extern "C" Q_DECL_EXPORT const Xmpp::SecretKeyStore::ServiceCalls *pexichat_secret_service(int version) {
	using Xmpp::SecretKeyStore::ServiceCalls;
	using Xmpp::SecretKeyStore::kSecretModuleVersion;
	if (version != kSecretModuleVersion) {
		return nullptr;
	}
	static const ServiceCalls service = {
		Xmpp::SecretKeyStore::lookup, Xmpp::SecretKeyStore::store, Xmpp::SecretKeyStore::clear,
	};
	return &service;
}
