#include "gui/text/text_bidi.h"

namespace {

constexpr uint32 kMaxLevel = 61;

using Dir = QChar::Direction;

class BidiControl {
public:
	explicit BidiControl(bool rtl) : base(rtl ? 1 : 0), level(rtl ? 1 : 0) {
	}

	void embed(bool rtl, bool embedOverride) {
		const auto step = ((level % 2 != 0) == rtl) ? 2U : 1U;
		if (level + step <= kMaxLevel) {
			contexts[depth].level = level;
			contexts[depth].override = override;
			++depth;
			override = embedOverride;
			level += step;
		}
	}
	bool canPop() const {
		return depth != 0;
	}
	void pop() {
		--depth;
		level = contexts[depth].level;
		override = contexts[depth].override;
	}
	Dir baseDirection() const {
		return base ? QChar::DirR : QChar::DirL;
	}
	Dir direction() const {
		return (level % 2) ? QChar::DirR : QChar::DirL;
	}

	struct Context {
		uint32 level = 0;
		bool override = false;
	};
	Context contexts[kMaxLevel];
	uint32 depth = 0;
	uint32 base = 0;
	uint32 level = 0;
	bool override = false;
};

class Resolver {
public:
	Resolver(const QChar *text, const uint8 *objects, int32 length, bool rtl, TextAnalysis *analysis)
	: _text(text), _objects(objects), _length(length), _control(rtl), _analysis(analysis) {
	}

	bool run();

private:
	Dir classAt(int32 i) const {
		if (i >= _length) {
			return _control.baseDirection();
		}
		return _objects[i] ? QChar::DirCS : _text[i].direction();
	}
	// Gives the run start..run end its level and starts the next run after it.
	void closeRun(Dir dir) {
		if (_sor > _eor) {
			return;
		}
		auto level = _control.level;
		if (dir != QChar::DirON && !_control.override) {
			if (level % 2) {
				if (dir == QChar::DirL || dir == QChar::DirAN || dir == QChar::DirEN) {
					++level;
				}
			} else if (dir == QChar::DirR) {
				++level;
			} else if (dir == QChar::DirAN || dir == QChar::DirEN) {
				level += 2;
			}
		}
		for (auto i = _sor; i <= _eor && i < _length; ++i) {
			_analysis[i].level = uint8(level);
		}
		++_eor;
		_sor = _eor;
	}
	Dir skipBoundaryNeutrals() {
		auto level = (_sor > 0) ? uint32(_analysis[_sor - 1].level) : _control.level;
		auto dir = _control.baseDirection();
		while (_sor <= _length) {
			dir = classAt(_sor);
			if (dir != QChar::DirBN || _sor == _length) {
				break;
			}
			_analysis[_sor++].level = uint8(level);
		}
		_eor = _sor;
		return dir;
	}

	const QChar *_text = nullptr;
	const uint8 *_objects = nullptr;
	int32 _length = 0;
	BidiControl _control;
	TextAnalysis *_analysis = nullptr;
	int32 _sor = 0;
	int32 _eor = -1;
};

bool isNeutralOrWeakSeparator(Dir dir) {
	switch (dir) {
	case QChar::DirES:
	case QChar::DirET:
	case QChar::DirCS:
	case QChar::DirBN:
	case QChar::DirB:
	case QChar::DirS:
	case QChar::DirWS:
	case QChar::DirON: return true;
	default: return false;
	}
}

bool Resolver::run() {
	const auto rtl = (_control.base == 1);
	auto result = rtl;
	auto dir = rtl ? QChar::DirR : QChar::DirL;
	auto sdir = classAt(0);
	if (_length == 0) {
		sdir = QChar::DirON;
	}
	if (sdir != QChar::DirL && sdir != QChar::DirR && sdir != QChar::DirEN && sdir != QChar::DirAN) {
		sdir = QChar::DirON;
	} else {
		dir = QChar::DirON;
	}
	auto end = sdir;
	auto strong = rtl ? QChar::DirR : QChar::DirL;
	auto last = strong;
	// dir is the run direction: ON until something decides it, or the base direction.

	for (auto i = 0; i <= _length; ++i) {
		auto c = classAt(i);
		switch (c) {
		case QChar::DirRLE:
		case QChar::DirRLO:
		case QChar::DirLRE:
		case QChar::DirLRO: {
			const auto embedRtl = (c == QChar::DirRLE || c == QChar::DirRLO);
			const auto embedOverride = (c == QChar::DirLRO || c == QChar::DirRLO);
			result |= embedRtl;
			const auto odd = (_control.level % 2 != 0);
			if (_control.level + 1 + ((embedRtl != odd) ? 1 : 0) <= 60) {
				_eor = i - 1;
				closeRun(dir);
				_eor = i;
				_control.embed(embedRtl, embedOverride);
				const auto edir = embedRtl ? QChar::DirR : QChar::DirL;
				dir = end = strong = edir;
			}
		} break;
		case QChar::DirPDF:
			if (_control.canPop()) {
				if (dir != _control.direction()) {
					_eor = i - 1;
					closeRun(dir);
					dir = _control.direction();
				}
				_eor = i;
				closeRun(dir);
				_control.pop();
				end = QChar::DirON;
				last = _control.direction();
				dir = _control.override ? _control.direction() : QChar::DirON;
				strong = _control.direction();
			}
			break;
		case QChar::DirL:
			if (dir == QChar::DirON) {
				dir = QChar::DirL;
			}
			switch (last) {
			case QChar::DirL:
				_eor = i;
				end = QChar::DirL;
				break;
			case QChar::DirR:
			case QChar::DirAL:
			case QChar::DirEN:
			case QChar::DirAN:
				if (_eor >= 0) {
					closeRun(dir);
					end = dir = skipBoundaryNeutrals();
				} else {
					_eor = i;
					end = dir;
				}
				break;
			default:
				if (isNeutralOrWeakSeparator(last)) {
					if (dir != QChar::DirL) {
						if (_control.direction() == QChar::DirR) {
							if (end != QChar::DirR) {
								closeRun(dir);
								end = QChar::DirON;
								dir = QChar::DirR;
							}
							_eor = i - 1;
							closeRun(dir);
							end = dir = skipBoundaryNeutrals();
						} else if (end != QChar::DirL) {
							closeRun(dir);
							end = QChar::DirON;
							dir = QChar::DirL;
						} else {
							_eor = i;
							end = QChar::DirL;
						}
					} else {
						_eor = i;
						end = QChar::DirL;
					}
				}
				break;
			}
			strong = QChar::DirL;
			break;
		case QChar::DirAL:
		case QChar::DirR:
			result = true;
			if (dir == QChar::DirON) {
				dir = QChar::DirR;
			}
			switch (last) {
			case QChar::DirL:
			case QChar::DirEN:
			case QChar::DirAN:
				if (_eor >= 0) {
					closeRun(dir);
				}
				[[fallthrough]];
			case QChar::DirR:
			case QChar::DirAL:
				dir = QChar::DirR;
				_eor = i;
				end = QChar::DirR;
				break;
			default:
				if (isNeutralOrWeakSeparator(last)) {
					if (end != QChar::DirR && end != QChar::DirAL) {
						if (_control.direction() == QChar::DirR || strong == QChar::DirR || strong == QChar::DirAL) {
							closeRun(dir);
							dir = QChar::DirR;
							end = QChar::DirON;
							_eor = i;
						} else {
							_eor = i - 1;
							closeRun(dir);
							dir = QChar::DirR;
							end = QChar::DirON;
						}
					} else {
						_eor = i;
						end = QChar::DirR;
					}
				}
				break;
			}
			strong = c;
			break;
		case QChar::DirNSM:
			if (_eor == i - 1) {
				_eor = i;
			}
			break;
		case QChar::DirEN:
			if (strong != QChar::DirAL) {
				if (dir == QChar::DirON) {
					dir = (strong == QChar::DirL) ? QChar::DirL : QChar::DirEN;
				}
				switch (last) {
				case QChar::DirET:
					if (strong == QChar::DirR || strong == QChar::DirAL) {
						closeRun(dir);
						end = QChar::DirON;
						dir = QChar::DirAN;
					}
					[[fallthrough]];
				case QChar::DirEN:
				case QChar::DirL:
					_eor = i;
					end = QChar::DirEN;
					break;
				case QChar::DirR:
				case QChar::DirAL:
				case QChar::DirAN:
					if (_eor >= 0) {
						closeRun(dir);
					} else {
						_eor = i;
					}
					end = QChar::DirEN;
					dir = QChar::DirAN;
					break;
				case QChar::DirES:
				case QChar::DirCS:
					if (end == QChar::DirEN || dir == QChar::DirAN) {
						_eor = i;
						break;
					}
					[[fallthrough]];
				case QChar::DirBN:
				case QChar::DirB:
				case QChar::DirS:
				case QChar::DirWS:
				case QChar::DirON: {
					auto x = QChar::DirEN;
					if (end != QChar::DirR) {
						if (end == QChar::DirL || (end == QChar::DirEN && strong == QChar::DirL) || dir == QChar::DirL) {
							_eor = i;
							end = QChar::DirEN;
							break;
						}
						closeRun(dir);
						end = QChar::DirON;
						x = QChar::DirON;
						dir = QChar::DirR;
					}
					_eor = i - 1;
					closeRun(dir);
					dir = QChar::DirAN;
					end = x;
				} break;
				default: break;
				}
				break;
			}
			c = QChar::DirAN;
			[[fallthrough]];
		case QChar::DirAN:
			result = true;
			c = QChar::DirAN;
			if (dir == QChar::DirON) {
				dir = QChar::DirAN;
			}
			switch (last) {
			case QChar::DirL:
			case QChar::DirAN:
				_eor = i;
				end = QChar::DirAN;
				break;
			case QChar::DirR:
			case QChar::DirAL:
			case QChar::DirEN:
				if (_eor >= 0) {
					closeRun(dir);
				} else {
					_eor = i;
				}
				dir = end = QChar::DirAN;
				break;
			case QChar::DirCS:
				if (end == QChar::DirAN) {
					_eor = i;
					break;
				}
				[[fallthrough]];
			case QChar::DirES:
			case QChar::DirET:
			case QChar::DirBN:
			case QChar::DirB:
			case QChar::DirS:
			case QChar::DirWS:
			case QChar::DirON:
				if (end == QChar::DirR) {
					_eor = i - 1;
					closeRun(dir);
					end = dir = QChar::DirAN;
				} else if (end != QChar::DirL && !(end == QChar::DirEN && strong == QChar::DirL) && dir != QChar::DirL) {
					closeRun(dir);
					end = QChar::DirON;
					_eor = i - 1;
					closeRun(QChar::DirR);
					end = dir = QChar::DirAN;
				} else {
					_eor = i;
					end = QChar::DirAN;
				}
				break;
			default: break;
			}
			break;
		case QChar::DirET:
			if (last == QChar::DirEN) {
				_eor = i;
				end = QChar::DirEN;
				c = QChar::DirEN;
			}
			break;
		default: break;
		}

		if (i == _length) {
			break;
		}
		switch (c) {
		case QChar::DirET:
		case QChar::DirES:
		case QChar::DirCS:
		case QChar::DirS:
		case QChar::DirWS:
		case QChar::DirON:
			switch (last) {
			case QChar::DirL:
			case QChar::DirR:
			case QChar::DirAL:
			case QChar::DirEN:
			case QChar::DirAN: last = c; break;
			default: last = QChar::DirON; break;
			}
			break;
		case QChar::DirNSM:
		case QChar::DirBN: break;
		case QChar::DirLRO:
		case QChar::DirLRE: last = QChar::DirL; break;
		case QChar::DirRLO:
		case QChar::DirRLE: last = QChar::DirR; break;
		case QChar::DirEN:
			if (last != QChar::DirL) {
				last = QChar::DirEN;
			}
			break;
		default: last = c; break;
		}
	}
	_eor = _length - 1;
	if (_sor <= _eor) {
		closeRun(dir);
	}
	return result;
}

} // namespace

bool textBidiLevels(const QChar *text, const uint8 *objects, int32 length, bool rtl, TextAnalysis *analysis) {
	return Resolver(text, objects, length, rtl, analysis).run();
}
