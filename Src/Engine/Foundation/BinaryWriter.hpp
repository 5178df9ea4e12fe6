#pragma once
#include <memory>
#include "IWriter.hpp"
#include "String.hpp"

namespace tvl
{
	// An IWriter over a file. Copies share the open file and its position; the file closes with the last copy.
	class BinaryWriter : public IWriter
	{
	public:
		BinaryWriter();
		explicit BinaryWriter(const String& path, OpenMode mode = OpenMode::Trunc);

		// Closes an open file, creates missing folders and opens the path; logs message 14 on failure.
		bool open(const String& path, OpenMode mode = OpenMode::Trunc);
		void close();

		bool isOpened() const override;
		int64 size() const override;
		int64 getPos() const override;
		bool setPos(int64 pos) override;
		uint32 write(const void* buffer, uint32 size) override;

		class CBinaryWriter;

	private:
		std::shared_ptr<CBinaryWriter> pImpl;
	};
}
