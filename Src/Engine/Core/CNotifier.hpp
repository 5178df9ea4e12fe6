/*
 * Declares the notifier whose request, result and pending flag live outside the object,
 * process-wide.
 */
#pragma once
#include "ITovelNotifier.hpp"

namespace tvl
{
	class CNotifier final : public ITovelNotifier
	{
	public:
		void request(int32 code) override;
		int32 getRequest() override;
		void complete(int32 result) override;
		std::optional<int32> tryGetResult() override;
	};
}
