#define ZX_USE_UTF8 1
#include "QrDecoder.hpp"
#include "QrData.hpp"
#include <new>
#include <ZXing/ReadBarcode.h>

namespace tvl::platform
{
	namespace
	{
		// The format information's numbering of the levels.
		int LevelNumber(const std::string& letter)
		{
			if (letter == "M") return 0;
			if (letter == "L") return 1;
			if (letter == "H") return 2;
			if (letter == "Q") return 3;
			return -1;
		}
	}

	bool QrDecoder::resize(int width, int height)
	{
		if (width <= 0 || height <= 0)
			return false;
		try
		{
			m_grey.assign(std::size_t(width) * std::size_t(height), 0);
		}
		catch (const std::bad_alloc&)
		{
			m_grey.clear();
			m_width = m_height = 0;
			return false;
		}
		m_width = width;
		m_height = height;
		m_found.clear();
		return true;
	}

	int QrDecoder::locate()
	{
		m_found.clear();
		if (m_grey.empty())
			return 0;
		ZXing::DecodeHints hints;
		hints.setFormats(ZXing::BarcodeFormat::QRCode);
		// Only the first code is ever read.
		hints.setMaxNumberOfSymbols(1);
		ZXing::Results results;
		try
		{
			results = ZXing::ReadBarcodes(ZXing::ImageView(m_grey.data(), m_width, m_height, ZXing::ImageFormat::Lum), hints);
		}
		catch (const std::exception&)
		{
			return 0;
		}
		for (const ZXing::Result& r : results)
		{
			if (!r.isValid())
				continue;
			QrCode code;
			const ZXing::Position& p = r.position();
			for (int i = 0; i < 4; ++i)
				code.corners[std::size_t(i)] = QrPoint{ double(p[i].x), double(p[i].y) };
			const ZXing::ByteArray& bytes = r.bytes();
			code.payload.assign(bytes.begin(), bytes.end());
			code.ecLevel = LevelNumber(r.ecLevel());
			// The library names no version or segment mode, but hands out the data codewords it
			// corrected; their count at the level gives the version and their segments the mode.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
			const ZXing::ByteArray& words = r.rawBytes();
#pragma GCC diagnostic pop
			const QrDataInfo data = ReadQrData(words.data(), words.size(), code.ecLevel);
			if (data.version == 0)
				continue;
			code.version = data.version;
			code.dataType = data.dataType;
			m_found.push_back(std::move(code));
		}
		return int(m_found.size());
	}

	bool QrDecoder::decode(int index, QrCode& code) const
	{
		if (index < 0 || std::size_t(index) >= m_found.size())
			return false;
		code = m_found[std::size_t(index)];
		return true;
	}
}
