#pragma once
#include <functional>
#include <memory>
#include "../Foundation/Optional.hpp"
#include "../Foundation/String.hpp"

namespace tvl
{
	// What the camera permission dialog shows: a titled panel with the question on the first row
	// and the two buttons, by name and label, side by side on the second, drawn over every other
	// panel at the centre of the window.
	struct PermissionQuestion
	{
		String title;
		String text;
		String allowName, allowLabel;
		String denyName, denyLabel;
		int32 order = 0;
	};

	// The shown dialog; it disappears when destroyed.
	class IPermissionDialog
	{
	public:
		virtual ~IPermissionDialog() = default;
		// Per frame: true when the allow button was pushed, false for deny, empty for neither.
		virtual Optional<bool> pushed() = 0;
	};

	// Null when no dialog can be shown.
	using PermissionDialogFactory = std::function<std::unique_ptr<IPermissionDialog>(const PermissionQuestion&)>;
}
