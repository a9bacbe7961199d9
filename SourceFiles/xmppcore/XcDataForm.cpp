/*
 * Turns data forms from DOM elements into value objects and writes them back as XML. parse and
 * toXml mirror each other: both go through the same name tables and the same isMulti and isList
 * tests, so a change to one side usually needs its match on the other. A field's type decides what
 * its QVariant holds and whether options are read and written. Form, field and media each keep
 * their data in a shared block that is copied when a sharing object is modified.
 */
#include "XcDataForm.h"

#include "XcConstants.h"
#include "XcUtils.h"

#include <QXmlStreamWriter>

namespace {

// One table serves reading and writing; the sentinel ends it.
const struct {
	XcDataForm::Field::Type type;
	// Null only in the last entry. The loops stop on it without looking at the type, so new
	// entries belong above the sentinel.
	const char *name;
} kFieldTypes[] = {
	{ XcDataForm::Field::BooleanField, "boolean" },
	{ XcDataForm::Field::FixedField, "fixed" },
	{ XcDataForm::Field::HiddenField, "hidden" },
	{ XcDataForm::Field::JidMultiField, "jid-multi" },
	{ XcDataForm::Field::JidSingleField, "jid-single" },
	{ XcDataForm::Field::ListMultiField, "list-multi" },
	{ XcDataForm::Field::ListSingleField, "list-single" },
	{ XcDataForm::Field::TextMultiField, "text-multi" },
	{ XcDataForm::Field::TextPrivateField, "text-private" },
	{ XcDataForm::Field::TextSingleField, "text-single" },
	{ XcDataForm::Field::Type(-1), nullptr },
};

// Indexed by XcDataForm::Type, so the order must follow that enum: Submit is 2 and gives "submit".
// The empty first entry stands for None and keeps the others in step.
const char *const kFormTypes[] = { "", "form", "submit", "cancel", "result" };

// For these types a field's value is a QStringList with one entry per value element; the others
// hold a single value.
bool isMulti(XcDataForm::Field::Type type) {
	return type == XcDataForm::Field::ListMultiField
		|| type == XcDataForm::Field::JidMultiField
		|| type == XcDataForm::Field::TextMultiField;
}

// Only these types have options. ListMultiField passes this test and isMulti, so it has both
// several values and options.
bool isList(XcDataForm::Field::Type type) {
	return type == XcDataForm::Field::ListMultiField || type == XcDataForm::Field::ListSingleField;
}

// Gives -1 for a missing attribute and 0 for one that is not a number. toXml writes only sizes
// above 0, so neither comes out again.
int readSize(const QDomElement &element, const QString &name) {
	if (!element.hasAttribute(name)) {
		return -1;
	}
	return element.attribute(name).toInt();
}

} // namespace

class XcDataFormMediaPrivate : public QSharedData {
public:
	// -1 means that the size is not known.
	QSize size = QSize(-1, -1);
	QList<QPair<QString, QString>> uris;
};

XcDataForm::Media::Media() : d(new XcDataFormMediaPrivate) {
}

XcDataForm::Media::Media(const Media &other) = default;
XcDataForm::Media::~Media() = default;
XcDataForm::Media &XcDataForm::Media::operator=(const Media &other) = default;

int XcDataForm::Media::width() const { return d->size.width(); }
void XcDataForm::Media::setWidth(int width) { d->size.setWidth(width); }
int XcDataForm::Media::height() const { return d->size.height(); }
void XcDataForm::Media::setHeight(int height) { d->size.setHeight(height); }
QList<QPair<QString, QString>> XcDataForm::Media::uris() const { return d->uris; }
void XcDataForm::Media::setUris(const QList<QPair<QString, QString>> &uris) { d->uris = uris; }
// Media counts as present only through its URIs: with a width and height but no URI it is null,
// and toXml leaves it out.
bool XcDataForm::Media::isNull() const { return d->uris.isEmpty(); }

class XcDataFormFieldPrivate : public QSharedData {
public:
	QString description;
	QString key;
	QString label;
	XcDataForm::Media media;
	QList<QPair<QString, QString>> options;
	bool required = false;
	// The type a form field has when its XML names none.
	XcDataForm::Field::Type type = XcDataForm::Field::TextSingleField;
	// A bool for BooleanField, a QStringList for the multi types and a QString for the rest, as
	// parse fills it. setType does not convert a value already set.
	QVariant value;
};

XcDataForm::Field::Field(Field::Type type) : d(new XcDataFormFieldPrivate) {
	d->type = type;
}

XcDataForm::Field::Field(const Field &other) = default;
XcDataForm::Field::~Field() = default;
XcDataForm::Field &XcDataForm::Field::operator=(const Field &other) = default;

QString XcDataForm::Field::description() const { return d->description; }
void XcDataForm::Field::setDescription(const QString &description) { d->description = description; }
QString XcDataForm::Field::key() const { return d->key; }
void XcDataForm::Field::setKey(const QString &key) { d->key = key; }
QString XcDataForm::Field::label() const { return d->label; }
void XcDataForm::Field::setLabel(const QString &label) { d->label = label; }
XcDataForm::Media XcDataForm::Field::media() const { return d->media; }
void XcDataForm::Field::setMedia(const Media &media) { d->media = media; }
QList<QPair<QString, QString>> XcDataForm::Field::options() const { return d->options; }
void XcDataForm::Field::setOptions(const QList<QPair<QString, QString>> &options) { d->options = options; }
bool XcDataForm::Field::isRequired() const { return d->required; }
void XcDataForm::Field::setRequired(bool required) { d->required = required; }
XcDataForm::Field::Type XcDataForm::Field::type() const { return d->type; }
void XcDataForm::Field::setType(Field::Type type) { d->type = type; }
QVariant XcDataForm::Field::value() const { return d->value; }
void XcDataForm::Field::setValue(const QVariant &value) { d->value = value; }

class XcDataFormPrivate : public QSharedData {
public:
	QString instructions;
	QList<XcDataForm::Field> fields;
	QString title;
	XcDataForm::Type type = XcDataForm::None;
};

XcDataForm::XcDataForm(XcDataForm::Type type) : d(new XcDataFormPrivate) {
	d->type = type;
}

XcDataForm::XcDataForm(const XcDataForm &other) = default;
XcDataForm::~XcDataForm() = default;
XcDataForm &XcDataForm::operator=(const XcDataForm &other) = default;

QString XcDataForm::instructions() const { return d->instructions; }
void XcDataForm::setInstructions(const QString &instructions) { d->instructions = instructions; }
QList<XcDataForm::Field> XcDataForm::fields() const { return d->fields; }
// Chosen on any non-const form, so even reading through it detaches a shared block. Do not keep
// the reference across a copy of the form: the copy shares the list until one of them detaches,
// and a write through the old reference would show in both.
QList<XcDataForm::Field> &XcDataForm::fields() { return d->fields; }
void XcDataForm::setFields(const QList<Field> &fields) { d->fields = fields; }
QString XcDataForm::title() const { return d->title; }
void XcDataForm::setTitle(const QString &title) { d->title = title; }
XcDataForm::Type XcDataForm::type() const { return d->type; }
void XcDataForm::setType(XcDataForm::Type type) { d->type = type; }

bool XcDataForm::isNull() const {
	return d->type == None;
}

// Replaces type, title and instructions but appends the fields to those already held. A null
// element or an unknown form type leaves the form as it was.
void XcDataForm::parse(const QDomElement &element) {
	if (element.isNull()) {
		return;
	}
	const auto typeText = element.attribute(QStringLiteral("type"));
	auto type = None;
	// Starts at 1 because entry 0 stands for None and is no name to look for.
	for (int i = 1; i < int(std::size(kFormTypes)); ++i) {
		if (typeText == QLatin1String(kFormTypes[i])) {
			type = Type(i);
		}
	}
	// Comes before the first write to d, so a rejected element cannot leave the form half filled.
	// A missing type attribute ends here too.
	if (type == None) {
		qWarning("Unknown form type %s", qUtf8Printable(typeText));
		return;
	}
	d->type = type;
	// A missing child gives a null element whose text is empty, so no separate test is needed.
	d->title = element.firstChildElement(QStringLiteral("title")).text();
	d->instructions = element.firstChildElement(QStringLiteral("instructions")).text();

	// Visits direct children only; fields nested in other elements of the form are not read.
	for (auto fieldElement = element.firstChildElement(QStringLiteral("field")); !fieldElement.isNull();
			fieldElement = fieldElement.nextSiblingElement(QStringLiteral("field"))) {
		Field field;
		const auto fieldType = fieldElement.attribute(QStringLiteral("type"));
		// An unknown or missing type matches nothing, and the field keeps the constructor's
		// TextSingleField. The type must be settled before the value, since it decides how that is
		// read.
		for (int i = 0; kFieldTypes[i].name; ++i) {
			if (fieldType == QLatin1String(kFieldTypes[i].name)) {
				field.setType(kFieldTypes[i].type);
				break;
			}
		}
		field.setLabel(fieldElement.attribute(QStringLiteral("label")));
		field.setKey(fieldElement.attribute(QStringLiteral("var")));
		const auto valueElement = fieldElement.firstChildElement(QStringLiteral("value"));
		// Only "1" and "true" count as true. Other text or a missing value element gives false,
		// which toXml writes as "0".
		if (field.type() == Field::BooleanField) {
			const auto text = valueElement.text();
			field.setValue(text == QLatin1String("1") || text == QLatin1String("true"));
		} else if (isMulti(field.type())) {
			// Keeps the values in document order, empty ones included. With no value element the
			// list is empty and toXml writes none back.
			QStringList values;
			for (auto v = valueElement; !v.isNull(); v = v.nextSiblingElement(QStringLiteral("value"))) {
				values.append(v.text());
			}
			field.setValue(values);
		} else if (!valueElement.isNull()) {
			// A present but empty value stays a (non-null) empty text.
			const auto text = valueElement.text();
			// A null text is turned into an empty one here because the null QString is what the
			// branch below stores for a field with no value element.
			field.setValue(text.isNull() ? QString::fromLatin1("") : text);
		} else {
			field.setValue(QString());
		}
		const auto mediaElement = fieldElement.firstChildElement(QStringLiteral("media"));
		if (!mediaElement.isNull()) {
			Media media;
			media.setHeight(readSize(mediaElement, QStringLiteral("height")));
			media.setWidth(readSize(mediaElement, QStringLiteral("width")));
			QList<QPair<QString, QString>> uris;
			for (auto uri = mediaElement.firstChildElement(QStringLiteral("uri")); !uri.isNull();
					uri = uri.nextSiblingElement(QStringLiteral("uri"))) {
				// Each pair is the media type first and the URI second.
				uris.append({ uri.attribute(QStringLiteral("type")), uri.text() });
			}
			media.setUris(uris);
			field.setMedia(media);
		}
		// Option elements under a field of another type are ignored. Each pair is the label first
		// and the value second.
		if (isList(field.type())) {
			QList<QPair<QString, QString>> options;
			for (auto option = fieldElement.firstChildElement(QStringLiteral("option")); !option.isNull();
					option = option.nextSiblingElement(QStringLiteral("option"))) {
				options.append({ option.attribute(QStringLiteral("label")),
					option.firstChildElement(QStringLiteral("value")).text() });
			}
			field.setOptions(options);
		}
		field.setDescription(fieldElement.firstChildElement(QStringLiteral("description")).text());
		// The element's presence is the whole signal; its content is not looked at.
		field.setRequired(!fieldElement.firstChildElement(QStringLiteral("required")).isNull());
		d->fields.append(field);
	}
}

// Writes the form as one x element at the writer's current position, or nothing when its type is
// None. The output may differ from what was parsed: a boolean read as "true" is written as "1",
// and a field read without a type gets "text-single".
void XcDataForm::toXml(QXmlStreamWriter *writer) const {
	if (isNull()) {
		return;
	}
	writer->writeStartElement(QStringLiteral("x"));
	writer->writeAttribute(QStringLiteral("xmlns"), ns_data);
	// The index is at least 1, as None has returned above, so the type is not blank.
	writer->writeAttribute(QStringLiteral("type"), QString::fromLatin1(kFormTypes[d->type]));
	if (!d->title.isEmpty()) {
		writer->writeTextElement(QStringLiteral("title"), d->title);
	}
	if (!d->instructions.isEmpty()) {
		writer->writeTextElement(QStringLiteral("instructions"), d->instructions);
	}
	for (const auto &field : d->fields) {
		writer->writeStartElement(QStringLiteral("field"));
		QString typeName;
		// The reverse of the lookup in parse, by type instead of by name.
		for (int i = 0; kFieldTypes[i].name; ++i) {
			if (kFieldTypes[i].type == field.type()) {
				typeName = QString::fromLatin1(kFieldTypes[i].name);
				break;
			}
		}
		writer->writeAttribute(QStringLiteral("type"), typeName);
		writeAttributeIfNotEmpty(writer, QStringLiteral("label"), field.label());
		writeAttributeIfNotEmpty(writer, QStringLiteral("var"), field.key());

		const auto value = field.value();
		if (field.type() == Field::BooleanField) {
			writer->writeTextElement(QStringLiteral("value"), value.toBool() ? QStringLiteral("1") : QStringLiteral("0"));
		} else if (isMulti(field.type())) {
			// Empty entries are passed on too, so a list of "a", "" and "b" makes three calls and
			// keeps its positions.
			for (const auto &text : value.toStringList()) {
				writeTextElementOrEmpty(writer, QStringLiteral("value"), text);
			}
		} else if (!value.isNull()) {
			writeTextElementOrEmpty(writer, QStringLiteral("value"), value.toString());
		}

		const auto media = field.media();
		if (!media.isNull()) {
			writer->writeStartElement(QStringLiteral("media"));
			writer->writeAttribute(QStringLiteral("xmlns"), ns_media_element);
			// Leaves out unknown sizes: height 80 and width -1 give a height attribute only.
			if (media.height() > 0) {
				writer->writeAttribute(QStringLiteral("height"), QString::number(media.height()));
			}
			if (media.width() > 0) {
				writer->writeAttribute(QStringLiteral("width"), QString::number(media.width()));
			}
			for (const auto &uri : media.uris()) {
				writer->writeStartElement(QStringLiteral("uri"));
				writeAttributeIfNotEmpty(writer, QStringLiteral("type"), uri.first);
				// writeCharacters escapes characters such as the ampersand, common in URIs, so the
				// text must not be escaped beforehand.
				writer->writeCharacters(uri.second);
				writer->writeEndElement();
			}
			writer->writeEndElement();
		}
		if (isList(field.type())) {
			// Options set on a field that is not a list stay in the object and are not written,
			// just as parse would not read them.
			for (const auto &option : field.options()) {
				writer->writeStartElement(QStringLiteral("option"));
				writeAttributeIfNotEmpty(writer, QStringLiteral("label"), option.first);
				writeTextElementOrEmpty(writer, QStringLiteral("value"), option.second);
				writer->writeEndElement();
			}
		}
		if (!field.description().isEmpty()) {
			writer->writeTextElement(QStringLiteral("description"), field.description());
		}
		if (field.isRequired()) {
			// An empty element is enough, since parse tests only that it exists.
			writer->writeEmptyElement(QStringLiteral("required"));
		}
		writer->writeEndElement();
	}
	writer->writeEndElement();
}
