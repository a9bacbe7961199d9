// A voice message inside a message: its play state or transfer state, its duration or the
// playing position, and a dot until it was played. Small ones are fetched by themselves.
#pragma once

#include "model/history/history_document.h"

class AudioData;

class HistoryAudio : public HistoryMedia {
public:
	// Voice messages up to this many bytes are downloaded once they are shown.
	static constexpr qint64 kAutoDownloadLimit = 0xFFFFF;

	explicit HistoryAudio(const Xmpp::Message *message);

	HistoryMediaKind type() const override { return MediaTypeAudio; }
	QString chatListText(const QString &senderName, bool outgoing, bool inGroup) const override;
	QString historyText() const override;
	bool containsPoint(int32 x, int32 y, const HistoryItem *item, int32 width = -1) const override;
	void computeLayout(const HistoryItem *item) override;
	void linkStateAt(TextLinkPtr &link, int32 &state, int32 x, int32 y, const HistoryItem *item,
		int32 width = -1) const override;
	void draw(Painter &p, const HistoryItem *item, bool selected, int32 width = -1) const override;
	bool isUploading() const override;
	void regItem(HistoryItem *item) override;
	void unregItem(HistoryItem *item) override;
	void updateFromMessage(Xmpp::Message *message) override;

	AudioData *audio() const { return _data; }
	// The status line and its icon as the next paint shows them.
	QString statusText(const HistoryItem *item, const style::sprite **icon = nullptr) const;
	// Whether the record still waits for its one automatic download.
	bool wantsAutoDownload() const;
	// Starts it; a record is fetched automatically at most once a run, also when that failed.
	void autoDownload();
	// The same for a record shown elsewhere (the attention panel): one rule, one list of fetched.
	static bool wantsAutoDownload(AudioData *data);
	static void autoDownload(AudioData *data);

	// How the voice player stands for the message: current while started, playing or paused.
	struct PlayState {
		bool current = false;
		bool playing = false;
		qint64 seconds = 0;
	};
	static PlayState playState(const QString &msgUid);

private:
	bool available() const;
	static bool available(AudioData *data);

	AudioData *_data = nullptr;
	TextLinkPtr _openLink;
	TextLinkPtr _saveLink;
	TextLinkPtr _cancelLink;
	QString _sizeText;
	mutable ProgressText _download;
	mutable ProgressText _upload;
};
