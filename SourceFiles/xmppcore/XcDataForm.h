/*
 * Declares a form as a value made of fields, each with a typed value, optional media and, for list
 * types, options. Code either fills a form and calls toXml, or calls parse and reads the fields.
 * Getters return copies, so a changed Field or Media must be set back, except through the
 * non-const fields().
 */
#pragma once

#include <QMetaType>
#include <QDomElement>
#include <QList>
#include <QPair>
#include <QSharedDataPointer>
#include <QSize>
#include <QVariant>

class QXmlStreamWriter;
class XcDataFormPrivate;
class XcDataFormFieldPrivate;
class XcDataFormMediaPrivate;

// An XEP-0004 data form with XEP-0221 field media.
class XcDataForm {
public:
	// The values index the name table in the .cpp file: add or move one only together with its
	// name there.
	enum Type {
		None = 0,
		Form,
		Submit,
		Cancel,
		Result,
	};

	class Media {
	public:
		Media();
		Media(const Media &other);
		~Media();
		Media &operator=(const Media &other);

		int width() const;
		void setWidth(int width);
		int height() const;
		void setHeight(int height);
		QList<QPair<QString, QString>> uris() const;
		void setUris(const QList<QPair<QString, QString>> &uris);
		// True when there are no URIs, whatever the size.
		bool isNull() const;

	private:
		QSharedDataPointer<XcDataFormMediaPrivate> d;
	};

	class Field {
	public:
		// Names are looked up by value, so the order is free, but a new type needs an entry in the
		// .cpp file's table.
		enum Type {
			BooleanField = 0,
			FixedField,
			HiddenField,
			JidMultiField,
			JidSingleField,
			ListMultiField,
			ListSingleField,
			TextMultiField,
			TextPrivateField,
			TextSingleField,
		};

		// Not explicit, so a Field::Type converts to a Field by itself.
		Field(Field::Type type = Field::TextSingleField);
		Field(const Field &other);
		~Field();
		Field &operator=(const Field &other);

		QString description() const;
		void setDescription(const QString &description);
		QString key() const;
		void setKey(const QString &key);
		QString label() const;
		void setLabel(const QString &label);
		Media media() const;
		void setMedia(const Media &media);
		// Pairs of label and value, in that order.
		QList<QPair<QString, QString>> options() const;
		void setOptions(const QList<QPair<QString, QString>> &options);
		bool isRequired() const;
		void setRequired(bool required);
		Field::Type type() const;
		void setType(Field::Type type);
		// What the variant holds depends on type(): a bool, a string list or a string.
		QVariant value() const;
		void setValue(const QVariant &value);

	private:
		QSharedDataPointer<XcDataFormFieldPrivate> d;
	};

	XcDataForm(XcDataForm::Type type = XcDataForm::None);
	XcDataForm(const XcDataForm &other);
	~XcDataForm();
	XcDataForm &operator=(const XcDataForm &other);

	QString instructions() const;
	void setInstructions(const QString &instructions);
	QList<Field> fields() const;
	QList<Field> &fields();
	void setFields(const QList<Field> &fields);
	QString title() const;
	void setTitle(const QString &title);
	XcDataForm::Type type() const;
	void setType(XcDataForm::Type type);

	bool isNull() const;
	void parse(const QDomElement &element);
	void toXml(QXmlStreamWriter *writer) const;

private:
	QSharedDataPointer<XcDataFormPrivate> d;
};

// Lets a form be stored in a QVariant.
Q_DECLARE_METATYPE(XcDataForm)
