/*
 * Turns a list of byte values into a string, zeros included, and gathers the headers the file
 * tests share.
 */
#pragma once
#include <stdlib.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include <Engine/Core/Log.hpp>
#include <Engine/Foundation/String.hpp>
#include "support/TestSupport.hpp"

namespace tvl::test
{
	inline std::string Bytes(std::initializer_list<int> values)
	{
		std::string s;
		for (int v : values)
			s.push_back(static_cast<char>(v));
		return s;
	}
}
