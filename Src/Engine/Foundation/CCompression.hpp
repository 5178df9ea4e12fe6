/*
 * Declares the stateless implementation of ITovelCompression, whose private executeCommand and
 * listNames do the work of execute and list so that those two can wrap it in the out-of-memory
 * handling.
 */
#pragma once
#include "ITovelCompression.hpp"

namespace tvl
{
	class CCompression final : public ITovelCompression
	{
	public:
		bool init() override;
		bool compress(const String& files, const String& archivePath, const Optional<String>& password) override;
		bool extract(const String& archivePath, const String& outputFolder, const String& fileFilter, const Optional<String>& password) override;
		bool execute(const String& command) override;
		std::vector<String> list(const String& archivePath) override;

	private:
		bool executeCommand(const String& command);
		std::vector<String> listNames(const String& archivePath);
	};
}
