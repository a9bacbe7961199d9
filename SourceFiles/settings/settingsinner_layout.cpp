// Where the page's children go, what is painted between them, and the pointer and keys. The
// geometry pass and the painting walk the same rows in walkRows, so that the two cannot drift apart.

#include "settings/settingsinner.h"

#include "model/appart.h"
#include "model/appregistry.h"
#include "model/shellhost.h"
#include "model/structs.h"

#include "boxes/organizationtree.h"
#include "boxes/usernamebox.h"
#include "core/session_identity.h"
#include "core/settings.h"
#include "gui/flatbutton.h"
#include "gui/flatcheckbox.h"
#include "gui/painter.h"
#include "model/images.h"
#include "lang/lang.h"
#include "peximanager/networkmonitoring.h"
#include "style/style.h"
#include "records/peerimage.h"
#include "records/xmppserver.h"
#include "records/xmppuser.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>

#include <cmath>

namespace {

QString labelText(const QString &label) {
	return QStringLiteral("<%1>").arg(label);
}

} // namespace

void SettingsInner::relayout() {
	resizeEvent(nullptr);
}

void SettingsInner::updateSize(int width) {
	_left = int((width - st::setWidth) / 2);
	walkRows(nullptr);
	const auto bottom = _logoutAndQuit->y() + _logoutAndQuit->height() - 1;
	resize(width, int(bottom + st::setBottom));
}

void SettingsInner::resizeEvent(QResizeEvent *e) {
	Q_UNUSED(e);
	_left = int((width() - st::setWidth) / 2);
	walkRows(nullptr);
}

void SettingsInner::walkRows(Painter *p) {
	const auto user = selfRecord();
	if (!user) {
		return;
	}
	const auto geometry = (p == nullptr);
	const auto place = [&](QWidget *widget, int x, int y) {
		if (geometry) {
			widget->move(x, y);
		}
	};
	const auto line = st::linkFont->height + int(st::setLittleSkip);
	const auto contactLeft = int(st::setContactInfoLeft);
	const auto column = _left + 2 * contactLeft;
	const auto english = (cLang() == 0);
	const auto forbidden = editingForbidden();
	const auto header = [&](int top, LangKey key) {
		if (p) {
			p->setFont(st::setHeaderFont->qfont);
			p->setPen(st::setHeaderColor->pen);
			p->drawText(_left + int(st::setHeaderLeft), top + int(st::setHeaderTop) + st::setHeaderFont->ascent, lang(key));
		}
	};
	const auto rowTitle = [&](int top, LangKey key) {
		if (p) {
			p->setFont(st::linkFont->qfont);
			p->setPen(st::gray->pen);
			p->drawText(_left, top + st::linkFont->ascent, lang(key));
		}
	};
	const auto rowText = [&](int x, int top, const QString &text) {
		if (p) {
			p->setFont(st::linkFont->qfont);
			p->setPen(st::gray->pen);
			p->drawText(x, top + st::linkFont->ascent, text);
		}
	};
	const auto boxRow = [&](int &top, QWidget *box) {
		place(box, _left, top);
		top += box->height() + int(st::setLittleSkip);
	};

	const auto passwordX = _left + int(st::setPhotoSize) + int(st::setVersionLeft);
	if (p) {
		const auto top = int(st::setTop);
		const auto retina = cRetina() ? 2 : 1;
		const auto nameLeft = passwordX + int(st::setNameLeft);
		const auto nameWidth = int(st::setWidth) + _left - passwordX - int(st::setNameLeft) - App::maleIcon().width()
			- App::vorinFilledIcon14().width() - 20;
		p->setFont(st::setNameFont->qfont);
		p->setPen(forbidden ? st::gray->pen : st::black->pen);
		_nameText.paintElided(*p, nameLeft, top + int(st::setNameTop), nameWidth);
		const auto nameRight = nameLeft + std::min(_nameText.maxWidth(), nameWidth);
		if (!_cancelUpload->isHidden()) {
			p->setFont(st::linkFont->qfont);
			p->setPen(st::black->pen);
			p->drawText(passwordX + int(st::setStatusLeft), _cancelUpload->y() + st::linkFont->ascent,
				lang(lng_settings_uploading_photo));
		}
		const auto size = int(st::setPhotoSize);
		const auto photo = user->photo();
		if (_photoLink) {
			const auto ratio = cIntRetinaFactor();
			p->drawImage(QRect(_left, top, size, size), photo->circleImage(size * ratio, size * ratio));
		} else {
			if (_photoFade.current() < 1) {
				if (user->avatarSrc().isEmpty()) {
					p->drawPixmap(QPoint(_left, top), App::spriteSheet(), st::setOverPhotoImg);
				} else {
					const auto ratio = cIntRetinaFactor();
					p->drawImage(QRect(_left, top, size, size), photo->circleImage(size * ratio, size * ratio));
				}
			}
			if (_photoFade.current() > 0) {
				p->setOpacity(_photoFade.current());
				p->drawPixmap(QPoint(_left, top), App::spriteSheet(), st::setOverPhotoImg);
				p->setOpacity(1.);
			}
		}
		if (_pexiId->isHidden()) {
			p->setFont(st::linkFont->qfont);
			p->setPen(st::gray->pen);
			p->drawText(passwordX + int(st::setStatusLeft), top + int(st::setStatusTop) + st::setStatusFont->ascent,
				_pexiIdText);
		}
		// As everywhere else, a gender the profile does not tell wears no mark; the key keeps its place.
		const auto iconTop = top + _nameText.minHeight();
		if (const auto mark = Organization::genderMark(user->gender(), App::maleIcon(), App::femaleIcon())) {
			p->drawPixmap(nameRight + 10, iconTop - App::maleIcon().height() / retina, *mark);
		}
		const auto kind = user->pexiType();
		if (kind == Xmpp::User::Hesper || kind == Xmpp::User::Vorin) {
			const auto &key = (kind == Xmpp::User::Hesper) ? App::keyFilledIconB14() : App::vorinFilledIcon14();
			p->drawPixmap(nameRight + 10 + App::maleIcon().width() / retina + 10, iconTop - key.height() / retina, key);
		}
		if (!_photoUploadError.isEmpty()) {
			p->setFont(st::linkFont->qfont);
			p->setPen(st::setErrColor->pen);
			p->drawText(passwordX + int(st::setStatusLeft),
				top + int(st::setStatusTop) + st::setStatusFont->ascent + st::linkFont->height, _photoUploadError);
		}
	}

	auto top = int(st::setTop + st::setPhotoSize);
	const auto passwordY = top - _changePassword->height();
	place(_changePassword, passwordX, passwordY);
	place(_cancelUpload, passwordX, int(passwordY + st::btnSetUpload.textTop + st::btnSetUpload.font->ascent
		- st::linkFont->ascent));
	place(_pexiId, passwordX + int(st::setStatusLeft), int(st::setTop + st::setStatusTop) + st::setStatusFont->ascent / 2);
	place(_setPhoto, _left + (int(st::setPhotoSize) - _setPhoto->width()) / 2,
		top - int(st::setPhotoSize) + (int(st::setPhotoSize) - _setPhoto->height()) / 2);

	// Department.
	header(top, lng_organization_box_title);
	top += int(st::setHeaderSkip);
	// A row that cannot be changed here shows its value as text, not as a link that does nothing.
	const std::tuple<LangKey, LinkButton*, QString, bool, bool> departmentRows[] = {
		{ lng_organization_setting_title, _department, _departmentText, false, departmentLocked() },
		{ lng_department_setting_title, _departmentGroup, _departmentGroupText, english, departmentLocked() },
		{ lng_duty_setting_title, _duty, _dutyCaption, false, forbidden },
	};
	for (const auto &[title, link, caption, afterTitle, locked] : departmentRows) {
		rowTitle(top, title);
		const auto x = afterTitle ? (_left + App::measureRichText(lang(title), st::linkFont) + contactLeft) : column;
		if (locked) {
			rowText(x, top, caption);
		}
		place(link, x, top);
		top += line;
	}

	// Contact info.
	const auto outside = Xmpp::server()->functionInfo.isOutsidePlatform();
	const auto textWidth = int(st::setWidth) - contactLeft;
	if (!_location.isEmpty() || !_remark.isEmpty() || (!outside && !_phoneText.isEmpty())) {
		header(top, lng_settings_section_contact_info);
		top += int(st::setHeaderSkip);
		if (!outside) {
			rowTitle(top, lng_settings_phone_number);
			rowText(column, top, _phoneText);
			top += line;
		}
		const std::tuple<LangKey, const QString*, Text*, int*> texts[] = {
			{ lng_settings_region, &_location, &_locationText, &_locationHeight },
			{ lng_settings_remark, &_remark, &_remarkText, &_remarkHeight },
		};
		for (const auto &[title, source, text, height] : texts) {
			if (source->isEmpty()) {
				continue;
			}
			rowTitle(top, title);
			if (p) {
				p->setPen(st::black->pen);
				text->draw(*p, column, top, textWidth);
			} else {
				*height = text->heightForWidth(textWidth);
			}
			top += *height + int(st::setLittleSkip);
		}
	}

	// Labels: wrapped in the second column, each on one line.
	rowTitle(top, lng_settings_label);
	place(_editLabels, column, top);
	if (geometry) {
		_labelX.clear();
		_labelY.clear();
	}
	auto x = column;
	const auto right = x + textWidth;
	top += line;
	for (const auto &label : _labels) {
		const auto text = labelText(label);
		const auto w = st::linkFont->width(text);
		if (x + w > right) {
			top += line;
			x = column;
		}
		if (geometry) {
			_labelX.append(x);
			_labelY.append(top);
		} else {
			p->setFont(st::linkFont->qfont);
			p->setPen(st::black->pen);
			p->drawText(QRect(x, top, textWidth, st::linkFont->height), Qt::AlignLeft | Qt::AlignTop,
				st::linkFont->elided(text, textWidth));
		}
		x += w + int(st::labelSpacing);
	}
	top += line;

	// Cloud storage.
	header(top, lng_settings_section_cloud_storage);
	top += int(st::setHeaderSkip);
	rowTitle(top, lng_settings_single_cloud_capacity);
	place(_capacity, english
		? (_left + App::measureRichText(lang(lng_settings_single_cloud_capacity), st::linkFont) + contactLeft)
		: column, top);
	top += line;

	// Security and privacy.
	header(top, lng_settings_section_security);
	top += int(st::setHeaderSkip);
	boxRow(top, _secModeHidden);
	header(top, lng_settings_section_privacy);
	top += int(st::setHeaderSkip);
	for (const auto box : { _readReceipts, _burnReceipts, _showReceipts, _showPhone, _phoneSearchable,
			_pexiIdSearchable, _screenshotPunish }) {
		boxRow(top, box);
	}

	// Password retention, for password logins only.
	if (passwordLogin()) {
		header(top, lng_settings_save_head);
		top += int(st::setHeaderSkip);
		for (const auto box : { _neverSave, _saveWeek, _saveMonth, _saveForever }) {
			boxRow(top, box);
		}
	}

	// Chat options.
	header(top, lng_settings_section_chat);
	top += int(st::setHeaderSkip);
	top += int(st::setLittleSkip);
	const auto linksLeft = _left + int(st::setBackgroundSize) + int(st::setLittleSkip);
	if (p) {
		p->setFont(st::linkFont->qfont);
		p->setPen(st::black->pen);
		p->drawText(linksLeft, top + st::linkFont->ascent, lang(lng_settings_section_background));
		paintBackgroundRow(*p, top);
	}
	auto y = top + line;
	place(_backFromGallery, linksLeft, y);
	const auto monitor = NetworkMonitoring::instance();
	if (monitor && monitor->isInternetAvailable() && !_backFromGallery->isHidden()) {
		y += _backFromGallery->height() + int(st::setLittleSkip);
	}
	place(_backFromFile, linksLeft, y);
	y += _backFromFile->height() + int(st::setLittleSkip);
	place(_backReset, linksLeft, y);
	top += int(st::setBackgroundSize);
	top += int(st::setLittleSkip);

	place(_dontAskDownloadPath, _left, top);
	top += _dontAskDownloadPath->height();
	if (!cAskDownloadPath()) {
		top += int(st::setLittleSkip);
		const auto pathX = _left + int(st::setVersionLeft) + _downloadPathWidth;
		place(_downloadPath, pathX, top);
		if (p) {
			p->setFont(st::linkFont->qfont);
			p->setPen(st::black->pen);
			p->drawText(_left + int(st::setVersionLeft), top + st::linkFont->ascent, lang(lng_download_path_label));
		}
		if (cDownloadPath() == QLatin1String("tmp")) {
			const auto clearX = pathX + int(st::setLittleSkip) + _downloadPath->width();
			place(_downloadPathClear, clearX, top);
			if (p) {
				const auto state = (_tempDirState == Clearing) ? lng_download_path_clearing
					: (_tempDirState == Cleared) ? lng_download_path_cleared
					: (_tempDirState == ClearFailed) ? lng_download_path_clear_failed
					: LangKeyCount;
				if (state != LangKeyCount) {
					p->drawText(clearX, top + st::linkFont->ascent, lang(state));
				}
			}
		}
		top += _downloadPath->height();
	}
	top += int(st::setLittleSkip);

	boxRow(top, _newMsgRing);
	top += int(st::setLittleSkip);

	for (const auto button : { _syncData, _logout, _logoutAndQuit }) {
		place(button, _left, top);
		top += button->height() + int(st::setLittleSkip);
	}
}

void SettingsInner::paintBackgroundRow(Painter &p, int top) {
	_backgroundTop = top;
	if (_backgroundLoading) {
		paintBackgroundLoading(p, backgroundRect());
	} else {
		p.drawPixmap(_left, top, _background);
	}
}

QRect SettingsInner::backgroundRect() const {
	return QRect(_left, _backgroundTop, int(st::setBackgroundSize), int(st::setBackgroundSize));
}

void SettingsInner::paintBackgroundLoading(Painter &p, const QRect &square) {
	const auto thumb = settingsPageHost().newBackgroundThumb();
	if (!thumb.isNull() && thumb.cacheKey() != _loadingThumbKey) {
		// Blurred once per thumbnail, not on every step of the loader.
		const auto factor = cIntRetinaFactor();
		auto blurred = imageBlur(thumb.scaledToWidth(square.width() * factor, Qt::SmoothTransformation));
		_loadingThumb = QPixmap::fromImage(blurred);
		_loadingThumb.setDevicePixelRatio(cRetinaFactor());
		_loadingThumbKey = thumb.cacheKey();
	}
	if (!thumb.isNull()) {
		const auto height = int(_loadingThumb.height() / _loadingThumb.devicePixelRatio());
		p.save();
		p.setClipRect(square, Qt::IntersectClip);
		p.drawPixmap(square.x(), square.y() - (height - square.height()) / 2, _loadingThumb);
		p.restore();
	}
	const auto size = st::mediaviewLoader;
	const QRect loader(square.x() + (square.width() - size.width()) / 2,
		square.y() + (square.height() - size.height()) / 2, size.width(), size.height());
	p.fillRect(loader, st::photoLoaderBg->brush);
	const auto count = int(st::photoLoaderCnt);
	const auto point = st::mediaviewLoaderPoint;
	const auto skip = int(st::mediaviewLoaderSkip);
	const auto x = loader.x() + (loader.width() - point.width() * count - (count - 1) * skip) / 2;
	const auto y = loader.y() + (loader.height() - point.height()) / 2;
	const auto period = int64(st::photoLoaderPeriod);
	const auto d1 = double(st::photoLoaderDuration1), d2 = double(st::photoLoaderDuration2);
	const auto alphaMin = double(st::photoLoaderAlphaMin);
	auto t = int64(getms() % uint64(period));
	p.save();
	p.setPen(Qt::NoPen);
	p.setBrush(st::white->brush);
	p.setRenderHint(QPainter::Antialiasing);
	for (auto i = 0; i != count; ++i) {
		t -= int64(st::photoLoaderDelta);
		while (t < 0) {
			t += period;
		}
		const auto a = (t >= d1 + d2) ? 0. : (t > d1) ? ((d1 + d2 - t) / d2) : (t / d1);
		p.setOpacity(alphaMin + (1. - alphaMin) * a);
		p.drawEllipse(QRect(x + i * (point.width() + skip), y, point.width(), point.height()));
	}
	p.restore();
}

void SettingsInner::paintEvent(QPaintEvent *e) {
	// A background chosen from the gallery may have arrived since; while it has not, its row
	// shows it loading.
	const auto wasLoading = _backgroundLoading;
	_backgroundLoading = false;
	if (settingsPageHost().chatBackgroundLoading()) {
		settingsPageHost().checkChatBackground();
		_backgroundLoading = settingsPageHost().chatBackgroundLoading();
		if (!_backgroundLoading) {
			updateChatBackground();
		}
	} else if (_needBackgroundUpdate || wasLoading) {
		updateChatBackground();
	}
	if (_backgroundLoading && !_backgroundLoadingTimer.isActive()) {
		_backgroundLoadingTimer.start();
	} else if (!_backgroundLoading) {
		_backgroundLoadingTimer.stop();
		_loadingThumb = QPixmap();
		_loadingThumbKey = 0;
	}
	Painter p(this);
	p.setClipRect(e->rect());
	walkRows(&p);
}

QRect SettingsInner::nameRect() const {
	const auto passwordX = _left + int(st::setPhotoSize) + int(st::setVersionLeft);
	return QRect(passwordX + int(st::setNameLeft), int(st::setTop + st::setNameTop),
		std::min(_changePassword->width() - int(st::setNameLeft), _nameText.maxWidth()), st::setNameFont->height);
}

QRect SettingsInner::photoRect() const {
	return QRect(_left, int(st::setTop), int(st::setPhotoSize), int(st::setPhotoSize));
}

void SettingsInner::mouseMoveEvent(QMouseEvent *e) {
	if (!selfRecord()) {
		setCursor(Qt::ArrowCursor);
		return;
	}
	_nameOver = !editingForbidden() && nameRect().contains(e->pos());
	const auto over = photoRect().contains(e->pos());
	if (over != _photoOver) {
		_photoOver = over;
		if (!_photoLink) {
			_photoFade.start(over ? 1. : 0.);
			anim::startAnimation(this);
		}
		_setPhoto->setVisible(over);
	}
	setCursor((_nameOver || _photoOver) ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void SettingsInner::mousePressEvent(QMouseEvent *e) {
	mouseMoveEvent(e);
	const auto user = selfRecord();
	if (!user) {
		return;
	}
	if (nameRect().contains(e->pos())) {
		if (!editingForbidden()) {
			if (boxLayerHost().hasMainWindow()) {
				boxLayerHost().showBox(new ChangeSelfNicknameBox(Xmpp::self(), user->nickname()));
			}
		}
	} else if (photoRect().contains(e->pos())) {
		if (_photoLink) {
			_photoLink->onClick(e->button());
		} else {
			onUpdatePhoto();
		}
	}
}

void SettingsInner::keyPressEvent(QKeyEvent *e) {
	if (e->key() == Qt::Key_Escape || e->key() == Qt::Key_Back) {
		settingsPageHost().toggleSettings(nullptr);
	}
}

void SettingsInner::contextMenuEvent(QContextMenuEvent *e) {
	Q_UNUSED(e);
}

bool SettingsInner::animStep(double ms) {
	const auto dt = ms / st::setPhotoDuration;
	auto result = true;
	if (dt >= 1) {
		_photoFade.finish();
		result = false;
	} else {
		_photoFade.update(dt, anim::linear);
	}
	update(photoRect());
	return result;
}

QList<QPoint> SettingsInner::labelPositions() const {
	QList<QPoint> result;
	for (auto i = 0; i != _labelX.size(); ++i) {
		result.append(QPoint(_labelX[i], _labelY[i]));
	}
	return result;
}
