#pragma once

// The application-server calls the login steps make themselves (directory login, sign-up, password
// reset): the address, the form body, and the reading of the JSON answer. Each call's reply is
// the step's handle to it: a step forgets its pending replies when it goes.

#include <QJsonObject>
#include <QNetworkReply>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QVector>

#include <functional>

using IntroForm = QVector<QPair<QString, QString>>;

// "https://" + the application server's address (+ ":" + its port unless 0) + path.
QString introAppServerUrl(const QString &path);
// "key=value&..." in the given order, keys and values fully percent-encoded (a "+" in a password
// must not turn into a space at the server).
QString introFormBody(const IntroForm &form);

QNetworkReply *introAppServerPost(const QString &path, const IntroForm &form,
	const std::function<void(QNetworkReply*)> &callback);
QNetworkReply *introAppServerGet(const QString &path, const IntroForm &query,
	const std::function<void(QNetworkReply*)> &callback);

// The callback of a step's call: the answer reaches answered only while the step still lives.
template <typename Step>
std::function<void(QNetworkReply*)> introAnswerTo(Step *step, void (Step::*answered)(QNetworkReply*)) {
	return [guard = QPointer<Step>(step), answered](QNetworkReply *reply) {
		if (guard) {
			(guard.data()->*answered)(reply);
		}
	};
}

struct IntroAppAnswer {
	bool networkError = false;
	bool hasCode = false; // "return_code" present
	int code = 0; // a value that is not a number reads as 0
	QString description;
	QJsonObject object;

	bool ok() const { return !networkError && hasCode && code == 0; }
};
IntroAppAnswer introReadAnswer(QNetworkReply *reply);
