#pragma once
#include <new>
#include <Engine/Foundation/String.hpp>
#include <Engine/Foundation/Types.hpp>

namespace tvl::detail
{
	// Why a codec gave no picture or no file.
	enum class CodecFailure : int32
	{
		None,
		NoData,
		UnknownFormat,
		TooLarge,
		Damaged,
		Unsupported,
		OutOfMemory,
		ReadError,
		NotEncoded,
	};

	// The reason as a log line gives it.
	const char16_t* CodecFailureText(CodecFailure failure);

	// While a load or save that names its file runs on this thread, the codecs note why they failed here
	// instead of logging it, so that the load or save logs one line with the file and the reason. A load within
	// a load notes into its own report.
	class CodecReport
	{
	public:
		CodecReport() noexcept;
		~CodecReport();
		CodecReport(const CodecReport&) = delete;
		CodecReport& operator=(const CodecReport&) = delete;

		// The first reason noted, or None.
		CodecFailure failure() const { return m_failure; }
		// The first reason noted, or the fallback when none was.
		CodecFailure failureOr(CodecFailure fallback) const { return m_failure != CodecFailure::None ? m_failure : fallback; }

		// Keeps the reason when a report is active (the first one noted wins) and tells whether one is.
		static bool Note(CodecFailure failure) noexcept;

	private:
		CodecReport* m_outer = nullptr;
		CodecFailure m_failure = CodecFailure::None;
	};

	// A decoder's own failure: noted in the active report. Outside a load only a failed allocation is logged
	// (one line with the size of the data); the other failures are the empty picture the caller sees.
	void ReportDecodeFailure(const char16_t* decoder, CodecFailure failure, int64 dataBytes) noexcept;

	// An encoder that ran out of memory: noted in the active report, or else one line with the picture's size.
	void ReportEncodeOutOfMemory(const char16_t* encoder, uint32 width, uint32 height) noexcept;

	// Runs a decoder's body: an allocation that fails inside it gives an empty picture.
	template <class Body>
	auto GuardDecode(const char16_t* decoder, int64 dataBytes, Body&& body) noexcept -> decltype(body())
	{
		try
		{
			return body();
		}
		catch (const std::bad_alloc&)
		{
			ReportDecodeFailure(decoder, CodecFailure::OutOfMemory, dataBytes);
			return decltype(body())();
		}
	}

	// Runs an encoder's body: an allocation that fails inside it fails the encoding.
	template <class Body>
	bool GuardEncode(const char16_t* encoder, uint32 width, uint32 height, Body&& body) noexcept
	{
		try
		{
			return body();
		}
		catch (const std::bad_alloc&)
		{
			ReportEncodeOutOfMemory(encoder, width, height);
			return false;
		}
	}
}
